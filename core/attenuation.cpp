/*
 * Takes 1/Q of the P, SV and SH waves from five stiffness entries and the squared sine and cosine
 * of the angle; the shear entries go in unhalved, in Kelvin form.
 */
#include "core/attenuation.hpp"

#include <cmath>

#include "core/angle_terms.hpp"
#include "core/inverse_quality.hpp"

namespace zelvix {

inverse_quality inverse_quality_factors(const tensor6c& stiffness, double theta) {
    const angle_terms a = angle_terms_of(theta);
    const double s = a.sin_theta, c = a.cos_theta;
    no_flags none;
    const inverse_quality_set<double> q = inverse_quality_of(stiffness(0, 0), stiffness(2, 2), stiffness(0, 2),
                                                             stiffness(3, 3), stiffness(5, 5), s * s, c * c, none);
    return {q.p, q.sv, q.sh};
}

}  // namespace zelvix
