// Per-sample pipeline: frequency check, concentrations and their cap, orientation split,
// density, angle, and the Hashin-Shtrikman limit of a rock with isolated spherical pores.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <stdexcept>
#include <string>
#include <vector>

#include "core/angle_terms.hpp"
#include "core/constants.hpp"
#include "core/phase_velocities.hpp"
#include "core/scenarios.hpp"
#include "raw/raw_sample.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

// NaN and infinity are fed in as inputs on purpose: an input that must have no effect is set to
// one of them, since even multiplying it by zero would turn the result into NaN.
constexpr double nan = std::numeric_limits<double>::quiet_NaN();
constexpr double inf = std::numeric_limits<double>::infinity();

// Quartz (Pa, kg/m^3) with brine (Pa, kg/m^3, mD, viscosity as the module takes it).
const mineral_property quartz{37e9, 44e9, 2650.0};
const fluid_property brine{2.25e9, 1030.0, 100.0, 1.0};

// The setters may store more entries than they are given: with a share of 0.25, three aspect
// ratios become six entries, as a test below asserts. Code that needs per-family values therefore
// has to index the lists in the set, not the arguments passed here.
inclusion_set make_set(double con, double any, std::vector<double> aspects, std::vector<double> fractions) {
    inclusion_set set(con, any);
    set.set_aspect_ratios(std::move(aspects));
    set.set_fractions(std::move(fractions));
    return set;
}

// Starts from a zeroed result and uses frequency 50 and an angle of 30 degrees unless told
// otherwise. An oblique angle lets anisotropy show in the velocities, which a test at 0 degrees
// could partly miss.
effective_properties run(const inclusion_set& set, const mineral_property& m, const fluid_property& f,
                         double porosity, double frequency = 50.0, double angle = 30.0) {
    effective_properties r{};
    compute_sample(r, set, m, f, porosity, frequency, angle);
    return r;
}

// The position in this list matters: identical() skips index 3, the frequency. A new result field
// has to be added here to be compared at all, and adding it before the frequency means changing
// that index too.
std::vector<double> fields(const effective_properties& r) {
    return {r.vp, r.vsv, r.vsh, r.frequency, r.density, r.gamma, r.delta, r.epsilon};
}

// Same value, NaN equal to NaN.
bool same(double a, double b) { return a == b || (std::isnan(a) && std::isnan(b)); }

::testing::AssertionResult identical(const effective_properties& a, const effective_properties& b,
                                     bool ignore_frequency = false) {
    // Exact comparison without tolerance, for cases where two runs must go through the same
    // arithmetic. With ignore_frequency the echoed input frequency may differ while the seven
    // computed values must still agree.
    const auto x = fields(a), y = fields(b);
    for (std::size_t i = 0; i < x.size(); ++i) {
        if (ignore_frequency && i == 3) continue;
        if (!same(x[i], y[i]))
            return ::testing::AssertionFailure() << "field " << i << ": " << x[i] << " vs " << y[i];
    }
    return ::testing::AssertionSuccess();
}

::testing::AssertionResult close(const effective_properties& a, const effective_properties& b, double rel) {
    const auto x = fields(a), y = fields(b);
    for (std::size_t i = 0; i < x.size(); ++i) {
        // Thomsen parameters can be near zero: compare them on the scale of 1.
        const double scale = std::max(1.0, std::abs(y[i]));
        // Written as a negated <= so that a NaN on either side fails: every comparison with NaN is
        // false, and a plain > test would let it pass. For a velocity of 4000 and rel 1e-12 the
        // allowed difference is 4e-9; for a delta of 0.02 it is 1e-12.
        if (!(std::abs(x[i] - y[i]) <= rel * scale))
            return ::testing::AssertionFailure() << "field " << i << ": " << x[i] << " vs " << y[i];
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------------------------
// Frequency check

TEST(ComputeSample, NonPositiveFrequencyThrowsBeforeAnything) {
    const inclusion_set set = make_set(0.5, 0.25, {0.9, 0.1}, {0.9, 0.1});
    // Negative zero equals zero in comparisons, so it has to be refused like 0.0 even though its
    // sign bit differs.
    for (double f : {0.0, -0.0, -1.0, -inf}) {
        // Eight different marker values make any partial write visible, including one that puts a
        // value in the wrong field.
        effective_properties r{1, 2, 3, 4, 5, 6, 7, 8};
        try {
            compute_sample(r, set, quartz, brine, 0.2, f, 30.0);
            // ADD_FAILURE records the miss and carries on, so the remaining frequencies and the
            // check of the untouched result still run.
            ADD_FAILURE() << "no exception for f = " << f;
        } catch (const std::runtime_error& e) {
            EXPECT_STREQ(e.what(), "Zelvix frequency must be positive");
        }
        EXPECT_TRUE(identical(r, effective_properties{1, 2, 3, 4, 5, 6, 7, 8})) << "f = " << f;
    }
}

TEST(ComputeSample, NanFrequencyPassesTheCheck) {
    // With per_inc_con 0 the NaN cannot spread through the flow model, so the other seven fields
    // can be compared exactly with a run at frequency 50.
    const inclusion_set set = make_set(0.0, 0.0, {0.9, 0.1}, {0.9, 0.1});
    effective_properties r{};
    EXPECT_NO_THROW(compute_sample(r, set, quartz, brine, 0.2, nan, 30.0));
    EXPECT_TRUE(std::isnan(r.frequency));
    // Without connected pores the frequency enters nothing but its echo.
    EXPECT_TRUE(identical(r, run(set, quartz, brine, 0.2), true));
}

TEST(ComputeSample, ListsOfUnequalLengthAreRefused) {
    inclusion_set set = make_set(0.5, 0.0, {0.9, 0.1}, {0.9, 0.1});
    // Appending to the member directly bypasses the setters and leaves one fraction without an
    // aspect ratio. The refusal has to come before any output is written, which the marker values
    // confirm.
    set.fractions.push_back(0.5);
    effective_properties r{1, 2, 3, 4, 5, 6, 7, 8};
    EXPECT_THROW(compute_sample(r, set, quartz, brine, 0.2, 50.0, 30.0), std::invalid_argument);
    EXPECT_TRUE(identical(r, effective_properties{1, 2, 3, 4, 5, 6, 7, 8}));
}

// ---------------------------------------------------------------------------------------------
// A rock without pores: the mineral itself

struct no_pore_case {
    // Becomes the suffix of the test name, so it must be unique within the table and made of
    // letters, digits and underscores.
    const char* name;
    double con, any;
    // Two different ways to have no pores are covered: families present but porosity 0, and empty
    // lists with porosity 0.2. In the second the porosity alone must not bring in fluid, because
    // density follows the summed concentrations of the families.
    std::vector<double> aspects, fractions;
    double porosity;
};

// googletest finds this by argument lookup and prints the case name on failure, instead of the raw
// bytes of the struct.
void PrintTo(const no_pore_case& c, std::ostream* os) { *os << c.name; }

class NoPores : public ::testing::TestWithParam<no_pore_case> {};

TEST_P(NoPores, GiveTheMineralVelocitiesAndDensity) {
    const no_pore_case& c = GetParam();
    const inclusion_set set = make_set(c.con, c.any, c.aspects, c.fractions);
    for (double angle : {0.0, 30.0, 90.0}) {
        const effective_properties r = run(set, quartz, brine, c.porosity, 50.0, angle);
        // P velocity of an isotropic solid, sqrt((K + 4 mu / 3) / rho). For quartz this is
        // sqrt(95.67e9 / 2650), about 6008 m/s, and the shear velocity below is sqrt(44e9 / 2650),
        // about 4075 m/s.
        const double vp = std::sqrt((quartz.bulk_modulus + 4.0 * quartz.shear_modulus / 3.0) / quartz.density);
        const double vs = std::sqrt(quartz.shear_modulus / quartz.density);
        EXPECT_NEAR(r.vp, vp, 1e-12 * vp) << "angle " << angle;
        EXPECT_NEAR(r.vsv, vs, 1e-12 * vs) << "angle " << angle;
        EXPECT_NEAR(r.vsh, vs, 1e-12 * vs) << "angle " << angle;
        // Exact equality is justified: with a total concentration of 0 the mix is 1 * mineral + 0
        // * fluid, which involves no rounding. The velocities pass through tensor algebra and get
        // a tolerance.
        EXPECT_EQ(r.density, quartz.density);
        EXPECT_EQ(r.frequency, 50.0);
        // An isotropic medium has all three Thomsen parameters equal to zero, so the tolerance is
        // absolute; a relative one would demand an exact zero.
        EXPECT_NEAR(r.gamma, 0.0, 1e-12);
        EXPECT_NEAR(r.delta, 0.0, 1e-12);
        EXPECT_NEAR(r.epsilon, 0.0, 1e-12);
    }
}

// Each kind of absence is run with isolated, mixed and fully connected shares, because these take
// different paths through the pipeline and must all collapse to the bare mineral.
INSTANTIATE_TEST_SUITE_P(
    Table, NoPores,
    ::testing::Values(no_pore_case{"zero_porosity_isolated", 0.0, 0.0, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01}, 0.0},
                      no_pore_case{"zero_porosity_mixed", 0.5, 0.25, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01}, 0.0},
                      no_pore_case{"zero_porosity_connected_aligned", 1.0, 1.0, {0.58, 0.027}, {0.85, 0.15}, 0.0},
                      no_pore_case{"no_family_isolated", 0.0, 0.0, {}, {}, 0.2},
                      no_pore_case{"no_family_mixed", 0.5, 0.25, {}, {}, 0.2},
                      no_pore_case{"no_family_connected", 1.0, 1.0, {}, {}, 0.2}),
    [](const ::testing::TestParamInfo<no_pore_case>& info) { return std::string(info.param.name); });

// ---------------------------------------------------------------------------------------------
// What the results do not depend on

TEST(ComputeSample, WithoutConnectedPoresFlowPropertiesAndFrequencyHaveNoEffect) {
    const inclusion_set set =
        make_set(0.0, 0.25, scenario_table[3].scenario_aspect_ratios, scenario_table[3].scenario_fractions);
    const effective_properties reference = run(set, quartz, brine, 0.2, 50.0);
    struct flow_case {
        double permeability, viscosity, frequency;
    };
    // Zero, NaN and infinity are more telling than ordinary values: a viscosity of 0 would show up
    // in a division, and NaN would survive even a weight of zero. An exact match with the
    // reference means that none of them enters the arithmetic.
    for (const flow_case& c : {flow_case{0.0, 1.0, 50.0}, flow_case{1e6, 1e-3, 1e9}, flow_case{100.0, 0.0, 1e-9},
                               flow_case{nan, nan, 5e3}, flow_case{inf, 1.0, inf}}) {
        const fluid_property f{brine.bulk_modulus, brine.density, c.permeability, c.viscosity};
        const effective_properties r = run(set, quartz, f, 0.2, c.frequency);
        EXPECT_TRUE(identical(r, reference, true)) << "permeability " << c.permeability << ", viscosity "
                                                   << c.viscosity << ", frequency " << c.frequency;
        // The frequency is still copied to the result, so it is checked separately from the
        // comparison that skips it.
        EXPECT_EQ(r.frequency, c.frequency);
    }
}

TEST(ComputeSample, WithoutAlignedPoresTheAngleIsIgnored) {
    for (double con : {0.0, 0.5, 1.0}) {
        const inclusion_set set = make_set(con, 0.0, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01});
        const effective_properties reference = run(set, quartz, brine, 0.2, 50.0, 0.0);
        // The NaN angle shows that the angle is dropped, not merely cancelled by isotropy: one
        // sine or cosine of it would make the velocities NaN.
        for (double angle : {30.0, 90.0, -400.0, nan})
            EXPECT_TRUE(identical(run(set, quartz, brine, 0.2, 50.0, angle), reference))
                << "con " << con << ", angle " << angle;
    }
    // With aligned pores the angle matters (the comparison above is not empty).
    const inclusion_set aligned = make_set(0.0, 1.0, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01});
    EXPECT_NE(run(aligned, quartz, brine, 0.2, 50.0, 0.0).vp, run(aligned, quartz, brine, 0.2, 50.0, 30.0).vp);
}

// ---------------------------------------------------------------------------------------------
// Concentration cap: c = 0.5 * aspect ratio when c * porosity > aspect ratio

TEST(ComputeSample, CappedFamilyHoldsHalfItsAspectRatio) {
    // phi = 0.3, fraction 1, aspect ratio 0.01: c = 0.3 and 0.3 * 0.3 > 0.01, so c becomes
    // 0.005 - the same concentration that phi = 0.005 gives uncapped.  With con 0.5 both
    // halves (0.15 each) are capped to 0.005, as phi = 0.01 gives them uncapped.
    struct cap_case {
        // total is the pore volume left after capping, summed over the connected and isolated
        // parts. For con 0.5 it is 0.005 + 0.005 = 0.01; for the others one part holds everything,
        // giving 0.005.
        double con, any, uncapped_porosity, total;
    };
    for (const cap_case& c : {cap_case{1.0, 0.0, 0.005, 0.005}, cap_case{0.0, 0.0, 0.005, 0.005},
                              cap_case{0.5, 0.0, 0.01, 0.01}, cap_case{1.0, 1.0, 0.005, 0.005}}) {
        const inclusion_set set = make_set(c.con, c.any, {0.01}, {1.0});
        const effective_properties capped = run(set, quartz, brine, 0.3);
        // The density uses the capped total and not the input porosity of 0.3. For a total of
        // 0.005 it is 0.995 * 2650 + 0.005 * 1030 = 2641.9, and for 0.01 it is 2633.8.
        EXPECT_NEAR(capped.density, (1.0 - c.total) * quartz.density + c.total * brine.density, 1e-12 * quartz.density)
            << "con " << c.con;
        // Bitwise equality shows that porosity acts through the concentrations alone; once these
        // agree, the original 0.3 leaves no trace in any field.
        EXPECT_TRUE(identical(capped, run(set, quartz, brine, c.uncapped_porosity))) << "con " << c.con;
    }
}

TEST(ComputeSample, EveryPoreConnectedSkipsTheIsolatedPores) {
    // With per_inc_con 1 the isolated path is not taken at all: an infinite fraction gives
    // an infinite connected concentration, capped to half the aspect ratio, and no 0 * inf
    // isolated concentration ever reaches the stiffness or the density.
    const inclusion_set infinite = make_set(1.0, 0.0, {0.01}, {inf});
    const effective_properties r = run(infinite, quartz, brine, 0.3);
    EXPECT_TRUE(std::isfinite(r.vp) && std::isfinite(r.density));
    EXPECT_TRUE(identical(r, run(make_set(1.0, 0.0, {0.01}, {1.0}), quartz, brine, 0.005)));
}

TEST(ComputeSample, CapComparisonIsStrict) {
    // phi = 0.5, fraction 1, per_inc_con 1: c = 0.5 and c * phi = 0.25 exactly.  An aspect
    // ratio of 0.25 is not exceeded, so the whole porosity stays; a hair less caps it to 0.125.
    const inclusion_set at_limit = make_set(1.0, 0.0, {0.25}, {1.0});
    // 0.5 and 0.25 are exact in binary, so the comparison really is between equal numbers. The
    // density is 1840 uncapped and about 2447.5 when capped to 0.125, so the two outcomes cannot
    // be confused.
    EXPECT_DOUBLE_EQ(run(at_limit, quartz, brine, 0.5).density, 0.5 * quartz.density + 0.5 * brine.density);
    const double below = std::nextafter(0.25, 0.0);
    const inclusion_set over_limit = make_set(1.0, 0.0, {below}, {1.0});
    const double s = 0.5 * below;
    EXPECT_DOUBLE_EQ(run(over_limit, quartz, brine, 0.5).density, (1.0 - s) * quartz.density + s * brine.density);
}

// ---------------------------------------------------------------------------------------------
// Orientation split and the connected-pore path, composed here from the building blocks

// Isolated pores only: Ceff = C0 + T (I + G0 T)^-1 with T summed family by family, averaged or
// aligned as given, with Eigen's general inverse; no family capped.
effective_properties isolated_only(const std::vector<double>& aspects, const std::vector<double>& fractions,
                                   const std::vector<bool>& averaged, double porosity, double angle_degrees) {
    const double mu = quartz.shear_modulus;
    const tensor6 c0 = testing::lame_stiffness(quartz.bulk_modulus - 2.0 * mu / 3.0, mu), s0 = inverse(c0);
    tensor6 t = tensor6::Zero();
    for (std::size_t i = 0; i < aspects.size(); ++i)
        t += (fractions[i] * porosity) *
             testing::transition_tensor(testing::green_tensor(c0, s0, aspects[i]), c0, brine.bulk_modulus, averaged[i]);
    const tensor6 ceff = c0 + t * (tensor6::Identity() + testing::green_tensor(c0, s0, 1.0) * t).inverse();
    const double rho = (1.0 - porosity) * quartz.density + porosity * brine.density;
    const angle_terms a = angle_terms_of(angle_degrees * pi / 180.0);
    no_flags none;
    const phase_velocity_set<double> v = phase_velocities(ceff(0, 0), ceff(2, 2), ceff(0, 2), ceff(3, 3), ceff(5, 5),
                                                          rho, a.sin_theta, a.cos_theta, a.sin_2theta, none);
    const thomsen_set<double> th = thomsen_parameters(v);
    return {v.vp, v.vsv, v.vsh, 50.0, rho, th.gamma, th.delta, th.epsilon};
}

TEST(ComputeSample, MixedAlignmentAveragesTheFirstHalfOnly) {
    // Families built by hand with ani_mode 1: the first floor(n/2) are averaged over
    // orientation, the rest aligned with x3.
    struct split_case {
        std::vector<double> aspects, fractions;
        std::vector<bool> averaged, wrong;
    };
    for (const split_case& c :
         {split_case{{0.3, 0.05, 0.1, 0.02}, {0.4, 0.1, 0.3, 0.2}, {true, true, false, false}, {true, false, false, false}},
          split_case{{0.3, 0.05, 0.02}, {0.5, 0.3, 0.2}, {true, false, false}, {true, true, false}}}) {
        inclusion_set set(0.0, 0.0);
        set.aspect_ratios = c.aspects;
        set.fractions = c.fractions;
        set.relax_time.assign(c.aspects.size(), 1e-7);
        set.ani_mode = 1;
        const effective_properties r = run(set, quartz, brine, 0.1, 50.0, 40.0);
        EXPECT_TRUE(close(r, isolated_only(c.aspects, c.fractions, c.averaged, 0.1, 40.0), 1e-12))
            << "n = " << c.aspects.size();
        EXPECT_FALSE(close(r, isolated_only(c.aspects, c.fractions, c.wrong, 0.1, 40.0), 1e-6))
            << "n = " << c.aspects.size() << ": the wrong split is indistinguishable";
    }
}

TEST(ComputeSample, AllAlignedOrAllRandomUseOneModeForEveryFamily) {
    const std::vector<double> aspects{0.3, 0.05, 0.02}, fractions{0.5, 0.3, 0.2};
    EXPECT_TRUE(close(run(make_set(0.0, 1.0, aspects, fractions), quartz, brine, 0.1, 50.0, 40.0),
                      isolated_only(aspects, fractions, {false, false, false}, 0.1, 40.0), 1e-12));
    EXPECT_TRUE(close(run(make_set(0.0, 0.0, aspects, fractions), quartz, brine, 0.1, 50.0, 40.0),
                      isolated_only(aspects, fractions, {true, true, true}, 0.1, 0.0), 1e-12));
}

// The raw module's units: the permeability in milliDarcy times 9.86923e-16 m^2 and the
// viscosity times 0.01 enter the Darcy term, which only their ratio reaches.
TEST(ComputeSample, FlowTermTakesThePermeabilityInMillidarcy) {
    const inclusion_set set = make_set(0.5, 0.25, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01});
    const effective_properties r = run(set, quartz, {brine.bulk_modulus, brine.density, 300.0, 2.0}, 0.15, 2e3, 25.0);
    testing::sample_in in;
    in.bulk = quartz.bulk_modulus, in.shear = quartz.shear_modulus, in.density = quartz.density;
    in.fluid_bulk = brine.bulk_modulus, in.fluid_density = brine.density;
    in.permeability = 300.0 * 9.86923e-16 * 4.0, in.viscosity = 2.0 * 0.01 * 4.0;
    in.porosity = 0.15, in.connected = 0.5, in.aligned = 0.25, in.frequency = 2e3, in.angle = 25.0;
    const testing::sample_out si = testing::run_alone(in, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01});
    EXPECT_NEAR(r.vp, si.field[vp_output], 1e-13 * r.vp);
    EXPECT_NEAR(r.vsv, si.field[vsv_output], 1e-13 * r.vsv);
    EXPECT_NEAR(r.vsh, si.field[vsh_output], 1e-13 * r.vsh);
    // ... and the Darcy term matters here: a ten times higher mobility changes vp.
    in.permeability *= 10.0;
    EXPECT_GT(std::abs(testing::run_alone(in, {0.9, 0.1, 0.01}, {0.8, 0.19, 0.01}).field[vp_output] - r.vp), 1e-9 * r.vp);
}

// ---------------------------------------------------------------------------------------------
// Hashin-Shtrikman upper bound: isolated fluid spheres in a stiffer mineral, sphere Green's
// tensor as the distribution - the scheme reproduces the bound exactly.

struct hs_case {
    const char* name;
    mineral_property mineral;
    fluid_property fluid;
    double porosity, any;
    std::vector<double> fractions;
};

void PrintTo(const hs_case& c, std::ostream* os) { *os << c.name; }

class HashinShtrikman : public ::testing::TestWithParam<hs_case> {};

TEST_P(HashinShtrikman, SphericalPoresGiveTheUpperBound) {
    const hs_case& c = GetParam();
    // Every aspect ratio is 1, and a sphere has no orientation, so neither the aligned share nor
    // the division into families may change the result.
    const inclusion_set set = make_set(0.0, c.any, std::vector<double>(c.fractions.size(), 1.0), c.fractions);
    const effective_properties r = run(set, c.mineral, c.fluid, c.porosity, 50.0, 35.0);

    const double k1 = c.mineral.bulk_modulus, mu1 = c.mineral.shear_modulus, k2 = c.fluid.bulk_modulus;
    const double f2 = c.porosity, f1 = 1.0 - f2;
    // The mineral is the stiffer phase and serves as host, which makes this the upper bound. k2
    // must differ from k1, or the inner reciprocal divides by zero. For quartz with 30 percent
    // brine, k_hs is about 23.0e9.
    const double k_hs = k1 + f2 / (1.0 / (k2 - k1) + f1 / (k1 + 4.0 * mu1 / 3.0));
    // The first term is 1 / (mu2 - mu1) with a fluid shear modulus of zero, hence -1 / mu1. For
    // quartz with 30 percent brine, mu_hs is about 23.2e9.
    const double mu_hs = mu1 + f2 / (-1.0 / mu1 + 2.0 * f1 * (k1 + 2.0 * mu1) / (5.0 * mu1 * (k1 + 4.0 * mu1 / 3.0)));
    const double rho = f1 * c.mineral.density + f2 * c.fluid.density;

    EXPECT_NEAR(r.density, rho, 1e-14 * rho);
    // The moduli are recovered from the velocities: mu from the SH wave, then K by removing 4 mu /
    // 3 from the P modulus. This is valid because the rock is isotropic, which the last check
    // confirms through vsv equal to vsh.
    const double mu = r.density * r.vsh * r.vsh;
    const double k = r.density * r.vp * r.vp - 4.0 * mu / 3.0;
    EXPECT_NEAR(mu, mu_hs, 1e-12 * mu_hs);
    EXPECT_NEAR(k, k_hs, 1e-12 * k_hs);
    EXPECT_NEAR(r.vsv, r.vsh, 1e-12 * r.vsh);
}

// The last case sets the fluid's bulk modulus, density and permeability to zero, so the isolated
// path must cope with empty pores without dividing by the fluid modulus. The case with two
// families must land on the same bound as a single family of equal total volume.
INSTANTIATE_TEST_SUITE_P(
    Table, HashinShtrikman,
    ::testing::Values(hs_case{"quartz_brine_5pc", quartz, brine, 0.05, 0.0, {1.0}},
                      hs_case{"quartz_brine_30pc", quartz, brine, 0.3, 0.0, {1.0}},
                      hs_case{"calcite_gas_20pc", {76.8e9, 32e9, 2710.0}, {0.05e9, 120.0, 10.0, 0.02}, 0.2, 0.0,
                              {1.0}},
                      hs_case{"two_families_half_aligned", quartz, brine, 0.25, 0.5, {0.3, 0.7}},
                      hs_case{"dry_limit_aligned", {76.8e9, 32e9, 2710.0}, {0.0, 0.0, 0.0, 1.0}, 0.1, 1.0, {1.0}}),
    [](const ::testing::TestParamInfo<hs_case>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace zelvix
