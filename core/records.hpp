#pragma once
// Per-sample records read from and written to the callers' arrays.  Moduli and densities are
// in one consistent unit system (Pa and kg/m^3 give m/s).

namespace zelvix {

// 3 doubles per sample in mineral_property_np.
struct mineral_property {
    double bulk_modulus;
    double shear_modulus;
    double density;
};

// 4 doubles per sample in fluid_property_np; permeability in milliDarcy.
struct fluid_property {
    double bulk_modulus;
    double density;
    double permeability;
    double viscosity;
};

// The pore fluid as the flow term takes it: permeability in m^2 and the viscosity it is divided
// by.  Only their ratio, the Darcy mobility, enters the model.
struct flow_fluid {
    double bulk_modulus;
    double density;
    double permeability_m2;
    double viscosity;
};

// 4 doubles per sample written to out_np.
struct sample_result {
    double vp;
    double vsv;
    double vsh;
    double density;
};

// Everything the per-sample pipeline computes.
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
