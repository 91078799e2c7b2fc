/*
 * Evaluates the velocities of a single sample in plain doubles. The angle is reduced to its sine
 * and cosine terms, these and five stiffness entries give the velocity set, and the Thomsen
 * parameters are then derived from that set.
 */
#include "core/velocities.hpp"

#include <cmath>

#include "core/angle_terms.hpp"
#include "core/phase_velocities.hpp"

namespace zelvix {

double phase_velocity(complex_t m, double r) {
    // The third argument selects the included overload; with two arguments this function would
    // call itself.
    no_flags none;
    return phase_velocity(m, r, none);
}

void velocities_and_anisotropy(const tensor6c& stiffness, double density, double theta, double frequency,
                               effective_properties& result) {
    const angle_terms a = angle_terms_of(theta);
    no_flags none;
    // Kelvin form: (3,3) and (5,5) hold 2 C44 and 2 C66.
    const phase_velocity_set<double> v = phase_velocities(stiffness(0, 0), stiffness(2, 2), stiffness(0, 2),
                                                          stiffness(3, 3), stiffness(5, 5), density, a.sin_theta,
                                                          a.cos_theta, a.sin_2theta, none);
    const thomsen_set<double> thomsen = thomsen_parameters(v);
    result.vp = v.vp;
    result.vsv = v.vsv;
    result.vsh = v.vsh;
    // Copied through only: the frequency does not enter the velocities here.
    result.frequency = frequency;
    result.density = density;
    result.gamma = thomsen.gamma;
    result.delta = thomsen.delta;
    result.epsilon = thomsen.epsilon;
}

}  // namespace zelvix
