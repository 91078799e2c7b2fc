#pragma once
// Per-sample records of the pipeline.  Moduli and densities are in one consistent unit system
// (Pa and kg/m^3 give m/s).

namespace zelvix {

// The mineral frame: its bulk and shear moduli and its density.
struct mineral_property {
    double bulk_modulus;
    double shear_modulus;
    double density;
};

// What compute_sample (raw/raw_sample.hpp), the raw module's per-sample pipeline, gives.
struct effective_properties {
    double vp;         // quasi-P phase velocity at the angle
    double vsv;        // quasi-SV phase velocity
    double vsh;        // SH phase velocity
    double frequency;  // the input frequency, echoed
    double density;    // bulk density of the saturated rock
    double gamma;      // Thomsen parameters of the effective medium
    double delta;
    double epsilon;
};

}  // namespace zelvix
