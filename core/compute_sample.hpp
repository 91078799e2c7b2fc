#pragma once
// Effective velocities, density and anisotropy of one fluid-saturated rock sample.

#include "core/inclusion_set.hpp"
#include "core/records.hpp"
#include "core/tensor6.hpp"

namespace zelvix {

// First half of the pipeline: the complex effective stiffness (Kelvin form, symmetry axis x3)
// and the bulk density of the saturated rock.  capped tells whether some family's concentration
// was capped at half its aspect ratio.
struct effective_medium {
    tensor6c stiffness;
    double density;
    bool capped;
};

// No frequency check here (the callers make it); frequency in Hz.  Numerical trouble gives
// NaN or inf, never an error.
effective_medium& effective_stiffness(effective_medium& result, const inclusion_set& inclusions,
                                      const mineral_property& mineral, const flow_fluid& fluid, double porosity,
                                      double frequency);

// The angle of the velocities in radians: the angle in degrees when some pores are aligned
// (aligned-share mode not 0), 0 otherwise (the medium is then isotropic and the angle
// irrelevant).
double velocity_angle(std::int32_t ani_mode, double angle_degrees);
double velocity_angle(const inclusion_set& inclusions, double angle_degrees);

}  // namespace zelvix
