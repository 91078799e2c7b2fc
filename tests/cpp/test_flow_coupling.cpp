// Connected pores exchanging fluid: the coupling scalar theta with the Darcy term, and the
// complex effective stiffness the pipeline forms from the dry cavities, checked against the
// transition-tensor scheme with fluid flow written independently in 6x6 tensor form, against
// its low- and high-frequency limits and against Gassmann's relation.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <vector>

#include "core/flow_coupling.hpp"
#include "core/isotropic_average.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

using testing::complex_t;
using testing::tensor6c;

constexpr double two_pi = 6.283185307179586;
const complex_t i_unit(0.0, 1.0);
const testing::quartz_host quartz;

tensor6 normal_ones() {
    tensor6 j = tensor6::Zero();
    j.topLeftCorner<3, 3>().setOnes();
    return j;
}

tensor6 averaged(const tensor6& t) { return tensor6_of(isotropic_average(live_entries(t))); }

// A rock of the quartz host with brine-like fluid and pore families, its entries as the
// inclusion set lays them out (a mixed aligned share: every family randomly oriented, then
// aligned), every relaxation time tau.
struct flow_rock {
    testing::sample_in in;
    std::vector<double> aspect, fractions;
    double tau = 1e-7;

    testing::sample_out run() const {
        const std::size_t entries = in.aligned != 0.0 && in.aligned != 1.0 ? 2 * aspect.size() : aspect.size();
        const std::vector<double> taus(entries, tau);
        return testing::run_alone(in, aspect, fractions, &taus);
    }
};

// Everything the scheme needs per entry, formed in 6x6 tensor form with Eigen's general inverse.
struct scheme_entry {
    double connected, isolated;  // concentrations
    tensor6 green, dry, flow;    // G, Td (orientation treatment applied), X (likewise)
    double trace, gamma;         // from the un-averaged dry compliance
    bool averaged;
};

std::vector<scheme_entry> scheme_entries(const flow_rock& rock) {
    const testing::sample_in& s = rock.in;
    const double ks = quartz.stiffness(0, 0) - 1.3333333333333333 * quartz.density * quartz.vs * quartz.vs;
    const bool mixed = s.aligned != 0.0 && s.aligned != 1.0;
    std::vector<scheme_entry> out;
    for (int copy = 0; copy < (mixed ? 2 : 1); ++copy)
        for (std::size_t f = 0; f < rock.aspect.size(); ++f) {
            scheme_entry e;
            const double share = !mixed ? 1.0 : copy == 0 ? 1.0 - s.aligned : s.aligned;
            const double fraction = rock.fractions[f] * share;
            e.connected = fraction * s.connected * s.porosity;
            e.isolated = fraction * (1.0 - s.connected) * s.porosity;
            e.averaged = s.aligned == 0.0 || (mixed && copy == 0);
            e.green = testing::green_tensor(quartz.stiffness, quartz.compliance, rock.aspect[f]);
            const tensor6 n_inv = (tensor6::Identity() + e.green * quartz.stiffness).inverse();
            const tensor6 dry = -quartz.stiffness * n_inv;
            const tensor6 flow = dry * quartz.compliance * normal_ones() * quartz.compliance * dry;
            e.trace = (n_inv * quartz.compliance).topLeftCorner<3, 3>().sum();
            e.gamma = 1.0 + s.fluid_bulk * (e.trace - 1.0 / ks);
            e.dry = e.averaged ? averaged(dry) : dry;
            e.flow = e.averaged ? averaged(flow) : flow;
            out.push_back(e);
        }
    return out;
}

tensor6c effective(const tensor6c& t) {
    const tensor6 g0 = testing::green_tensor(quartz.stiffness, quartz.compliance, 1.0);
    return quartz.stiffness.cast<complex_t>() + t * (tensor6c::Identity() + g0.cast<complex_t>() * t).inverse();
}

tensor6 isolated_sum(const flow_rock& rock, const std::vector<scheme_entry>& entries) {
    tensor6 t = tensor6::Zero();
    for (const scheme_entry& e : entries)
        t += e.isolated * testing::transition_tensor(e.green, quartz.stiffness, rock.in.fluid_bulk, e.averaged);
    return t;
}

// t_i = Td_i + [theta Td_i S0 J S0 M + i omega tau Kf X_i] / (1 + i omega gamma_i tau), T1 the
// isolated sum plus sum c_i t_i, every quotient rationalised by hand.
tensor6c tensor_form(const flow_rock& rock) {
    const testing::sample_in& s = rock.in;
    const std::vector<scheme_entry> entries = scheme_entries(rock);
    const double omega = two_pi * s.frequency, kf = s.fluid_bulk;
    const double ks = quartz.stiffness(0, 0) - 1.3333333333333333 * quartz.density * quartz.vs * quartz.vs;
    std::vector<complex_t> relax;
    complex_t a = 0.0, b = 0.0;
    tensor6c m = tensor6c::Zero();
    for (const scheme_entry& e : entries) {
        const double x = omega * e.gamma * rock.tau;
        relax.push_back(complex_t(1.0, -x) / (1.0 + x * x));  // 1 / (1 + i x)
        a += e.connected * relax.back();
        b += e.connected * e.trace * relax.back();
        m += (e.connected * relax.back()) * e.dry.cast<complex_t>();
    }
    // Darcy term omega kappa Kf / (eta Vs^2) in the imaginary part of Q, with a minus sign.
    const double darcy = omega * (s.permeability / s.viscosity) * kf / (quartz.vs * quartz.vs);
    const complex_t q = (1.0 - kf / ks) * a + kf * b - i_unit * darcy;
    const complex_t theta = kf * std::conj(q) / std::norm(q);
    const tensor6c coupling = (quartz.compliance * normal_ones() * quartz.compliance).cast<complex_t>() * m;
    tensor6c t = isolated_sum(rock, entries).cast<complex_t>();
    for (std::size_t k = 0; k < entries.size(); ++k) {
        const tensor6c td = entries[k].dry.cast<complex_t>();
        const tensor6c local = (i_unit * (omega * rock.tau * kf)) * entries[k].flow.cast<complex_t>();
        t += entries[k].connected * (td + (theta * td * coupling + local) * relax[k]);
    }
    return effective(t);
}

// Entry-wise comparison relative to the largest entry of the expected tensor.
::testing::AssertionResult near_in_norm(const tensor6c& actual, const tensor6c& expected, double tol) {
    const double norm = expected.cwiseAbs().maxCoeff();
    return testing::tensors_near(tensor6c(actual / norm), tensor6c(expected / norm), tol);
}

double max_imaginary(const tensor6c& t) { return t.imag().cwiseAbs().maxCoeff(); }

// A sphere, a crack-like spheroid and a thin crack, randomly oriented and aligned, connected and
// isolated pores besides.
flow_rock mixed_rock() {
    flow_rock rock;
    rock.in.porosity = 0.1;
    rock.in.connected = 0.7;
    rock.in.aligned = 0.4;
    rock.in.permeability = 1e-15;
    rock.in.viscosity = 1e-3;
    rock.aspect = {1.0, 0.1, 0.01};
    rock.fractions = {0.6, 0.3, 0.1};
    return rock;
}

struct frequency_case {
    double frequency, kappa, tau;
};

class FlowTensorForm : public ::testing::TestWithParam<frequency_case> {};

TEST_P(FlowTensorForm, MatchesTheSchemeInTensorForm) {
    const frequency_case& p = GetParam();
    flow_rock rock = mixed_rock();
    rock.in.frequency = p.frequency;
    rock.in.permeability = p.kappa;
    rock.tau = p.tau;
    EXPECT_TRUE(near_in_norm(rock.run().stiffness, tensor_form(rock), 1e-13));
}

// Frequencies around the squirt-flow relaxation (omega gamma tau ~ 1 near 1 MHz) and a Darcy
// term from negligible (1 mD) to dominant (10 D), plus other relaxation times.
INSTANTIATE_TEST_SUITE_P(Frequencies, FlowTensorForm,
                         ::testing::Values(frequency_case{1e-3, 1e-15, 1e-7}, frequency_case{10.0, 1e-15, 1e-7},
                                           frequency_case{1e4, 1e-15, 1e-7}, frequency_case{3e5, 1e-15, 1e-7},
                                           frequency_case{1e6, 1e-15, 1e-7}, frequency_case{1e8, 1e-15, 1e-7},
                                           frequency_case{1e5, 1e-12, 1e-7}, frequency_case{1e5, 1e-11, 1e-7},
                                           frequency_case{1e3, 1e-13, 1e-4}, frequency_case{1e5, 1e-12, 0.0}));

// Connected pores without volume (porosity 0) and no pores at all leave the host exactly.
TEST(FlowStiffness, NoPoreVolumeGivesTheHost) {
    flow_rock rock = mixed_rock();
    rock.in.permeability = 1e-13;
    rock.in.porosity = 0.0;
    const tensor6c out = rock.run().stiffness;
    EXPECT_EQ(tensor6(out.real()), quartz.stiffness);
    EXPECT_EQ(max_imaginary(out), 0.0);
    rock.in.porosity = 0.1;
    rock.aspect.clear();
    rock.fractions.clear();
    EXPECT_EQ(tensor6(rock.run().stiffness.real()), quartz.stiffness);
}

// As f grows the relaxation weights and the coupling vanish and each connected entry tends to
// the real tensor Td_i + Kf/gamma_i X_i; the deviation falls as 1/f.
TEST(FlowStiffness, HighFrequencyLimit) {
    flow_rock rock = mixed_rock();
    const std::vector<scheme_entry> entries = scheme_entries(rock);
    tensor6 t = isolated_sum(rock, entries);
    for (const scheme_entry& e : entries) t += e.connected * (e.dry + (rock.in.fluid_bulk / e.gamma) * e.flow);
    const tensor6c limit = effective(t.cast<complex_t>());
    const double scale = limit.cwiseAbs().maxCoeff();
    auto deviation = [&](double f) {
        rock.in.frequency = f;
        return (rock.run().stiffness - limit).cwiseAbs().maxCoeff() / scale;
    };
    const double at_1e10 = deviation(1e10);
    EXPECT_GT(at_1e10, 1e-8);
    for (double f : {1e12, 1e14}) EXPECT_NEAR(deviation(f) * f, at_1e10 * 1e10, 1e-3 * at_1e10 * 1e10) << f;
    rock.in.frequency = 1e16;
    EXPECT_TRUE(near_in_norm(rock.run().stiffness, limit, 1e-10));
}

// As f tends to 0, w_i = c_i, the local and Darcy terms vanish and
// theta = Kf / ((1 - Kf/Ks) sum c_i + Kf sum c_i S_i).  With every tau_i = 0 and no permeability
// that limit holds exactly at any frequency, and the output is real.
TEST(FlowStiffness, LowFrequencyLimit) {
    flow_rock rock = mixed_rock();
    const std::vector<scheme_entry> entries = scheme_entries(rock);
    const double kf = rock.in.fluid_bulk;
    const double ks = quartz.stiffness(0, 0) - 1.3333333333333333 * quartz.density * quartz.vs * quartz.vs;
    double sum_c = 0.0, sum_cs = 0.0;
    tensor6 m = tensor6::Zero();
    for (const scheme_entry& e : entries) {
        sum_c += e.connected;
        sum_cs += e.connected * e.trace;
        m += e.connected * e.dry;
    }
    const double theta = kf / ((1.0 - kf / ks) * sum_c + kf * sum_cs);
    tensor6 t = isolated_sum(rock, entries);
    for (const scheme_entry& e : entries)
        t += e.connected * (e.dry + theta * e.dry * quartz.compliance * normal_ones() * quartz.compliance * m);
    const tensor6c limit = effective(t.cast<complex_t>());

    rock.in.frequency = 1e-8;
    EXPECT_TRUE(near_in_norm(rock.run().stiffness, limit, 1e-13));
    rock.in.frequency = 1e3;
    EXPECT_FALSE(near_in_norm(rock.run().stiffness, limit, 1e-9));

    rock.tau = 0.0;
    rock.in.permeability = 0.0;
    for (double f : {1e-6, 1.0, 1e5, 1e9}) {
        rock.in.frequency = f;
        const tensor6c out = rock.run().stiffness;
        EXPECT_TRUE(near_in_norm(out, limit, 1e-13)) << f;
        EXPECT_EQ(max_imaginary(out), 0.0) << f;
    }
}

// With tau_i = 0 the output is complex only through the Darcy term of theta, which reaches the
// normal block alone; the shear diagonal is complex only through the local terms
// a_i X_i(d,d) / d_i, i.e. only where some X_i has a shear diagonal (an averaged family).
TEST(FlowStiffness, SourcesOfTheImaginaryPart) {
    const auto shear_imaginary = [](const tensor6c& t) {
        return std::max({std::abs(t(3, 3).imag()), std::abs(t(4, 4).imag()), std::abs(t(5, 5).imag())});
    };
    const auto normal_imaginary = [](const tensor6c& t) { return t.topLeftCorner<3, 3>().imag().cwiseAbs().maxCoeff(); };

    // Aligned families: every X_i is zero on its shear diagonal.
    flow_rock aligned = mixed_rock();
    aligned.in.aligned = 1.0;
    aligned.in.frequency = 3e5;
    tensor6c out = aligned.run().stiffness;
    EXPECT_EQ(shear_imaginary(out), 0.0);
    EXPECT_GT(normal_imaginary(out), 1e-3 * out.real().maxCoeff());

    flow_rock darcy_only = aligned;
    darcy_only.tau = 0.0;
    darcy_only.in.permeability = 1e-12;
    darcy_only.in.frequency = 1e5;
    out = darcy_only.run().stiffness;
    EXPECT_EQ(shear_imaginary(out), 0.0);
    EXPECT_GT(normal_imaginary(out), 1e-4 * out.real().maxCoeff());

    // Randomly oriented families: the averaged X_i has a shear diagonal.
    flow_rock random = aligned;
    random.in.aligned = 0.0;
    EXPECT_GT(shear_imaginary(random.run().stiffness), 0.0);
}

// An aspect ratio of 2 makes that family's dry tensor non-finite, and the effective stiffness's
// live entries with it, without an error.
TEST(FlowStiffness, AspectRatioAboveOneGivesNonFiniteEntries) {
    flow_rock rock = mixed_rock();
    rock.in.connected = 1.0;
    rock.in.aligned = 1.0;
    rock.aspect = {0.1, 2.0};
    rock.fractions = {0.5, 0.5};
    const tensor6c out = rock.run().stiffness;
    for (int r = 0; r < 3; ++r)
        for (int c = 0; c < 3; ++c) EXPECT_FALSE(std::isfinite(out(r, c).real())) << r << c;
}

TEST(CouplingTheta, DarcyTermAndRelaxationWeights) {
    const double kf = 2.25e9, ks = quartz.bulk;
    const double f = 2e5, omega = two_pi * f, r = 3e-10, k = omega / quartz.vs;
    const double darcy = darcy_term(k, omega, r, kf);
    no_flags none;

    // No entries: theta = Kf / (-i (k^2/omega) r Kf) = i omega / (k^2 r).
    const complex_t empty = coupling_theta_of(complex_t(0.0), complex_t(0.0), kf, drained_ratio(kf, ks), darcy, none);
    EXPECT_NEAR(empty.real(), 0.0, 1e-15 * std::abs(empty));
    EXPECT_NEAR(empty.imag(), omega / (k * k * r), 1e-14 * omega / (k * k * r));

    // Entries: A and B with every quotient rationalised by hand.
    const double c[] = {0.05, 0.01, 0.002}, gamma[] = {1.3, 4.0, 40.0}, trace[] = {5e-11, 3e-10, 3e-9}, tau = 1e-7;
    complex_t a = 0.0, b = 0.0;
    double a_re = 0, a_im = 0, b_re = 0, b_im = 0;
    for (int n = 0; n < 3; ++n) {
        const complex_t w = relaxation_weight(c[n], relaxation_of(omega, gamma[n], tau, none), none);
        a += w;
        b += w * trace[n];
        const double x = omega * gamma[n] * tau;
        const double w_re = c[n] / (1 + x * x), w_im = -c[n] * x / (1 + x * x);
        a_re += w_re;
        a_im += w_im;
        b_re += w_re * trace[n];
        b_im += w_im * trace[n];
    }
    const double kk = 1.0 - kf / ks;
    const double q_re = kk * a_re + kf * b_re;
    const double q_im = kk * a_im + kf * b_im - (k * k / omega) * r * kf;
    const double q2 = q_re * q_re + q_im * q_im;
    const complex_t theta = coupling_theta_of(a, b, kf, drained_ratio(kf, ks), darcy, none);
    EXPECT_NEAR(theta.real(), kf * q_re / q2, 1e-13 * std::abs(theta));
    EXPECT_NEAR(theta.imag(), -kf * q_im / q2, 1e-13 * std::abs(theta));
}

// Gassmann's relation as an independent physical check: when every pore is connected, the
// low-frequency limit of the flow model must equal the dry rock C_dry = C0 + T (I + G T)^-1,
// T = sum c_i Td_i, saturated by Brown and Korringa's anisotropic form of Gassmann's equation for a
// homogeneous mineral of bulk modulus K0:
//   C_sat = C_dry + M alpha alpha^T,  alpha_p = 1 - sum_q C_dry(p,q) / (3 K0) (p normal, else 0),
//   1/M = phi/Kf - phi/K0 + (1 - K*/K0)/K0,  K* = J : C_dry : J / 9,  phi = sum c_i.
struct gassmann_case {
    std::vector<double> ratios, fractions;
    double aligned, porosity;
};

class GassmannLimit : public ::testing::TestWithParam<gassmann_case> {};

TEST_P(GassmannLimit, LowFrequencySaturatesTheDryRock) {
    const gassmann_case& p = GetParam();
    flow_rock rock;
    rock.in.connected = 1.0;
    rock.in.aligned = p.aligned;
    rock.in.porosity = p.porosity;
    rock.in.permeability = 0.0;
    rock.in.frequency = 100.0;
    rock.aspect = p.ratios;
    rock.fractions = p.fractions;
    rock.tau = 0.0;

    const std::vector<scheme_entry> entries = scheme_entries(rock);
    tensor6 t = tensor6::Zero();
    double phi = 0.0;
    for (const scheme_entry& e : entries) {
        t += e.connected * e.dry;
        phi += e.connected;
    }
    const tensor6 g0 = testing::green_tensor(quartz.stiffness, quartz.compliance, 1.0);
    const tensor6 dry = quartz.stiffness + t * (tensor6::Identity() + g0 * t).inverse();
    const double k0 = quartz.bulk, kf = rock.in.fluid_bulk;
    const double k_star = dry.topLeftCorner<3, 3>().sum() / 9.0;
    Eigen::Matrix<double, 6, 1> alpha = Eigen::Matrix<double, 6, 1>::Zero();
    for (int r = 0; r < 3; ++r) alpha(r) = 1.0 - dry.row(r).head<3>().sum() / (3.0 * k0);
    const double m = 1.0 / (phi / kf - phi / k0 + (1.0 - k_star / k0) / k0);
    const tensor6 saturated = dry + m * alpha * alpha.transpose();

    const tensor6c out = rock.run().stiffness;
    EXPECT_TRUE(near_in_norm(out, saturated.cast<complex_t>(), 1e-12));
    // The fluid stiffens the rock: the saturated and dry results differ well above rounding.
    EXPECT_GT((out.real() - dry).cwiseAbs().maxCoeff(), 1e-3 * dry.maxCoeff());
}

INSTANTIATE_TEST_SUITE_P(PoreShapes, GassmannLimit,
                         ::testing::Values(gassmann_case{{1.0}, {1.0}, 1.0, 0.1},
                                           gassmann_case{{1.0, 0.1, 0.01}, {0.7, 0.27, 0.03}, 0.0, 0.08},
                                           gassmann_case{{0.05, 0.001}, {0.95, 0.05}, 1.0, 0.01},
                                           gassmann_case{{0.3, 0.02}, {0.9, 0.1}, 0.5, 0.08}));

}  // namespace
}  // namespace zelvix
