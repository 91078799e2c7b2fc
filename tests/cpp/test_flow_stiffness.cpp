#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <stdexcept>
#include <vector>

#include "core/connected_pores.hpp"
#include "core/flow_stiffness.hpp"
#include "core/spheroid_green.hpp"
#include "core/transition_tensor.hpp"
#include "tensor_compare.hpp"

namespace zelvix {
namespace {

constexpr double two_pi = 6.283185307179586;
constexpr double water = 2.25e9;
const complex_t i_unit(0.0, 1.0);

// The quartz host with the Green's tensor of a sphere in it.
struct host : testing::quartz_host {
    tensor6 sphere_green = spheroid_green_tensor(stiffness, compliance, 1.0);
};

const host quartz;

// Every argument of one flow_effective_stiffness call.
struct flow_case {
    tensor6 c0 = quartz.stiffness, s0 = quartz.compliance, g = quartz.sphere_green, isolated = tensor6::Zero();
    std::vector<double> c, gamma, tau, trace;
    tensor6_sequence dry, flow;
    double vs = quartz.vs, kappa = 1e-15, eta = 1e-3, ks = 0.0, kf = water;

    tensor6c run(double f) const {
        tensor6c out;
        flow_effective_stiffness(out, c, gamma, tau, trace, c0, vs, kappa, eta, ks, kf, f, s0, isolated, dry, flow, g);
        return out;
    }
};

// Connected pore families from their dry-cavity quantities, with isolated pores of the same
// families (fluid-filled, oriented as the connected ones) summed into the isolated tensor.
flow_case make_case(const std::vector<double>& ratios, std::int32_t ani_mode, const std::vector<double>& connected,
                    const std::vector<double>& isolated) {
    flow_case fc;
    connected_pore_data d;
    connected_pore_lists(quartz.stiffness, quartz.compliance, ratios, ani_mode, water, quartz.density, quartz.vs, d);
    fc.c = connected;
    fc.gamma = d.flow_gamma;
    fc.trace = d.dry_trace;
    fc.dry = d.dry_tensors;
    fc.flow = d.flow_tensors;
    fc.ks = d.host_bulk;
    fc.tau.assign(ratios.size(), 1e-7);
    for (std::size_t i = 0; i < ratios.size(); ++i) {
        const std::int32_t mode = ani_mode == 1 ? (i < ratios.size() / 2 ? 0 : 2) : ani_mode;
        const tensor6 g = spheroid_green_tensor(quartz.stiffness, quartz.compliance, ratios[i]);
        accumulate_transition_tensor(g, quartz.stiffness, fc.isolated, mode, isolated, i, water);
    }
    return fc;
}

// A sphere, a crack-like spheroid randomly oriented and two aligned families, with isolated
// pores besides.
flow_case mixed_case() {
    return make_case({1.0, 0.1, 0.01, 0.05}, 1, {0.05, 0.01, 0.002, 0.004}, {0.02, 0.005, 0.001, 0.001});
}

tensor6 normal_ones() {
    tensor6 j = tensor6::Zero();
    j.topLeftCorner<3, 3>().setOnes();
    return j;
}

// C0 + T (I + G T)^-1 with the general complex 6x6 inverse.
tensor6c effective(const flow_case& fc, const tensor6c& t) {
    const tensor6c identity = tensor6c::Identity();
    return fc.c0.cast<complex_t>() + t * (identity + fc.g.cast<complex_t>() * t).inverse();
}

// The transition-tensor scheme with fluid flow in tensor form, written independently of the
// routine: every complex quotient rationalised by hand, the coupling as Td S0 J S0 M with full
// 6x6 products, the effective stiffness with the general inverse.
tensor6c tensor_form(const flow_case& fc, double f) {
    const double omega = two_pi * f;
    const std::size_t n = fc.c.size();
    // 1 / (1 + i x) = (1 - i x) / (1 + x^2), x = omega gamma tau.
    std::vector<complex_t> relax(n);
    for (std::size_t k = 0; k < n; ++k) {
        const double x = omega * fc.gamma[k] * fc.tau[k];
        relax[k] = complex_t(1.0, -x) / (1.0 + x * x);  // division by a real number
    }
    complex_t a = 0.0, b = 0.0;
    tensor6c m = tensor6c::Zero();
    for (std::size_t k = 0; k < n; ++k) {
        a += fc.c[k] * relax[k];
        b += fc.c[k] * fc.trace[k] * relax[k];
        m += (fc.c[k] * relax[k]) * fc.dry[k].cast<complex_t>();
    }
    // Darcy term omega kappa Kf / (eta Vs^2) in the imaginary part of Q, with a minus sign.
    const double darcy = omega * (fc.kappa / fc.eta) * fc.kf / (fc.vs * fc.vs);
    const complex_t q = (1.0 - fc.kf / fc.ks) * a + fc.kf * b - i_unit * darcy;
    const complex_t theta = fc.kf * std::conj(q) / std::norm(q);

    const tensor6c coupling = (fc.s0 * normal_ones() * fc.s0).cast<complex_t>() * m;
    tensor6c t = fc.isolated.cast<complex_t>();
    for (std::size_t k = 0; k < n; ++k) {
        const tensor6c td = fc.dry[k].cast<complex_t>();
        const tensor6c local = (i_unit * (omega * fc.tau[k] * fc.kf)) * fc.flow[k].cast<complex_t>();
        t += fc.c[k] * (td + (theta * td * coupling + local) * relax[k]);
    }
    return effective(fc, t);
}

// The limits of the flow model: at low frequency every w_i = c_i, no local flow and no Darcy
// term; at high frequency no coupling and the local term Kf/gamma_i X_i.
tensor6c low_frequency_limit(const flow_case& fc) {
    double sum_c = 0.0, sum_cs = 0.0;
    tensor6 m = tensor6::Zero();
    for (std::size_t k = 0; k < fc.c.size(); ++k) {
        sum_c += fc.c[k];
        sum_cs += fc.c[k] * fc.trace[k];
        m += fc.c[k] * fc.dry[k];
    }
    const double theta = fc.kf / ((1.0 - fc.kf / fc.ks) * sum_c + fc.kf * sum_cs);
    tensor6 t = fc.isolated;
    for (std::size_t k = 0; k < fc.c.size(); ++k)
        t += fc.c[k] * (fc.dry[k] + theta * fc.dry[k] * fc.s0 * normal_ones() * fc.s0 * m);
    return effective(fc, t.cast<complex_t>());
}

tensor6c high_frequency_limit(const flow_case& fc) {
    tensor6 t = fc.isolated;
    for (std::size_t k = 0; k < fc.c.size(); ++k) t += fc.c[k] * (fc.dry[k] + (fc.kf / fc.gamma[k]) * fc.flow[k]);
    return effective(fc, t.cast<complex_t>());
}

// Entry-wise comparison relative to the largest entry of the expected tensor.
::testing::AssertionResult near_in_norm(const tensor6c& actual, const tensor6c& expected, double tol) {
    const double norm = expected.cwiseAbs().maxCoeff();
    return testing::tensors_near(tensor6c(actual / norm), tensor6c(expected / norm), tol);
}

double max_imaginary(const tensor6c& t) { return t.imag().cwiseAbs().maxCoeff(); }

const int live_rows[] = {0, 1, 2, 0, 1, 2, 0, 1, 2, 3, 4, 5};
const int live_cols[] = {0, 0, 0, 1, 1, 1, 2, 2, 2, 3, 4, 5};

bool is_live(int r, int c) { return (r < 3 && c < 3) || (r == c); }

struct frequency_case {
    double frequency, kappa, tau;
    bool asymmetric = false;  // one non-symmetric dry tensor: fixes the order Td S0 J S0 M
};

class FlowTensorForm : public ::testing::TestWithParam<frequency_case> {};

TEST_P(FlowTensorForm, MatchesTheSchemeInTensorForm) {
    const frequency_case& p = GetParam();
    flow_case fc = mixed_case();
    fc.kappa = p.kappa;
    for (double& t : fc.tau) t = p.tau;
    if (p.asymmetric) fc.dry[2](0, 2) *= 1.5;
    const tensor6c out = fc.run(p.frequency);
    EXPECT_TRUE(near_in_norm(out, tensor_form(fc, p.frequency), 1e-13));
}

// Frequencies around the squirt-flow relaxation (omega gamma tau ~ 1 near 1 MHz) and a Darcy
// term from negligible (1 mD) to dominant (10 D), plus different relaxation times and one
// non-symmetric input.
INSTANTIATE_TEST_SUITE_P(Frequencies, FlowTensorForm,
                         ::testing::Values(frequency_case{1e-3, 1e-15, 1e-7}, frequency_case{10.0, 1e-15, 1e-7},
                                           frequency_case{1e4, 1e-15, 1e-7}, frequency_case{3e5, 1e-15, 1e-7},
                                           frequency_case{1e6, 1e-15, 1e-7}, frequency_case{1e8, 1e-15, 1e-7},
                                           frequency_case{1e5, 1e-12, 1e-7}, frequency_case{1e5, 1e-11, 1e-7},
                                           frequency_case{1e3, 1e-13, 1e-4}, frequency_case{1e5, 1e-12, 0.0},
                                           frequency_case{3e5, 1e-15, 1e-7, true}));

TEST(FlowStiffness, NoEntriesAndNoIsolatedPoresGiveTheHost) {
    flow_case fc;
    fc.ks = quartz.bulk;
    const tensor6c out = fc.run(1e4);
    EXPECT_EQ(out.real(), fc.c0);
    EXPECT_EQ(max_imaginary(out), 0.0);
}

// Without connected entries the isolated sum alone enters C0 + D (I + G D)^-1, a real tensor.
TEST(FlowStiffness, NoEntriesGiveTheIsolatedPoresEffectiveStiffness) {
    flow_case fc = make_case({1.0, 0.1, 0.01}, 1, {}, {0.05, 0.01, 0.002});
    fc.c.clear();
    fc.gamma.clear();
    fc.tau.clear();
    fc.trace.clear();
    fc.dry.clear();
    fc.flow.clear();
    const tensor6c out = fc.run(1e4);
    EXPECT_TRUE(near_in_norm(out, effective(fc, fc.isolated.cast<complex_t>()), 1e-14));
    EXPECT_EQ(max_imaginary(out), 0.0);
}

// Only the twelve live entries of D, G, Td_i, X_i and the first normal row of S0 are read; the
// 24 other output entries are C0's with a zero imaginary part; nothing of the output's previous
// content survives.
TEST(FlowStiffness, OnlyLiveEntriesAreReadAndTheOthersCarryTheHost) {
    const flow_case clean = mixed_case();
    const tensor6c reference = clean.run(3e5);

    flow_case noisy = clean;
    auto fill_dead = [](tensor6& t, double value) {
        for (int c = 0; c < 6; ++c)
            for (int r = 0; r < 6; ++r)
                if (!is_live(r, c)) t(r, c) = value + r - 2.5 * c;
    };
    fill_dead(noisy.isolated, 1e9);
    fill_dead(noisy.g, -3e-10);
    for (tensor6& t : noisy.dry) fill_dead(t, 7e9);
    for (tensor6& t : noisy.flow) fill_dead(t, 5.0);
    for (int c = 0; c < 6; ++c)
        for (int r = 1; r < 6; ++r) noisy.s0(r, c) = 1e-3 * (r + 7 * c);
    fill_dead(noisy.c0, 4e10);

    tensor6c out;
    out.setConstant(complex_t(std::numeric_limits<double>::quiet_NaN(), 1.0));
    flow_effective_stiffness(out, noisy.c, noisy.gamma, noisy.tau, noisy.trace, noisy.c0, noisy.vs, noisy.kappa,
                             noisy.eta, noisy.ks, noisy.kf, 3e5, noisy.s0, noisy.isolated, noisy.dry, noisy.flow,
                             noisy.g);
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r) {
            if (is_live(r, c)) {
                EXPECT_EQ(out(r, c), reference(r, c)) << r << "," << c;
            } else {
                EXPECT_EQ(out(r, c).real(), noisy.c0(r, c)) << r << "," << c;
                EXPECT_EQ(out(r, c).imag(), 0.0) << r << "," << c;
            }
        }
}

// As f grows the relaxation weights and the coupling vanish and each connected entry tends to
// the real tensor Td_i + Kf/gamma_i X_i; the deviation falls as 1/f.
TEST(FlowStiffness, HighFrequencyLimit) {
    const flow_case fc = mixed_case();
    const tensor6c limit = high_frequency_limit(fc);
    const double scale = limit.cwiseAbs().maxCoeff();
    auto deviation = [&](double f) { return (fc.run(f) - limit).cwiseAbs().maxCoeff() / scale; };
    const double at_1e10 = deviation(1e10);
    EXPECT_GT(at_1e10, 1e-8);
    for (double f : {1e12, 1e14}) EXPECT_NEAR(deviation(f) * f, at_1e10 * 1e10, 1e-3 * at_1e10 * 1e10) << f;
    EXPECT_TRUE(near_in_norm(fc.run(1e16), limit, 1e-10));
}

// As f tends to 0, w_i = c_i, the local and Darcy terms vanish and
// theta = Kf / ((1 - Kf/Ks) sum c_i + Kf sum c_i S_i).  With every tau_i = 0 and no permeability
// that limit holds exactly at any frequency, and the output is real.
TEST(FlowStiffness, LowFrequencyLimit) {
    flow_case fc = mixed_case();
    const tensor6c limit = low_frequency_limit(fc);
    EXPECT_TRUE(near_in_norm(fc.run(1e-8), limit, 1e-13));
    EXPECT_FALSE(near_in_norm(fc.run(1e3), limit, 1e-9));

    for (double& t : fc.tau) t = 0.0;
    fc.kappa = 0.0;
    for (double f : {1e-6, 1.0, 1e5, 1e9}) {
        const tensor6c out = fc.run(f);
        EXPECT_TRUE(near_in_norm(out, limit, 1e-13)) << f;
        EXPECT_EQ(max_imaginary(out), 0.0) << f;
    }
}

// With tau_i = 0 the output is complex only through the Darcy term of theta, which reaches the
// normal block alone; the shear diagonal is complex only through the local terms
// a_i X_i(d,d) / d_i, i.e. only when some X_i has a shear diagonal.
TEST(FlowStiffness, SourcesOfTheImaginaryPart) {
    auto shear_imaginary = [](const tensor6c& t) {
        return std::max({std::abs(t(3, 3).imag()), std::abs(t(4, 4).imag()), std::abs(t(5, 5).imag())});
    };
    auto normal_imaginary = [](const tensor6c& t) { return t.topLeftCorner<3, 3>().imag().cwiseAbs().maxCoeff(); };

    // Aligned families: every X_i is zero on its shear diagonal.
    flow_case aligned = make_case({0.5, 0.1, 0.01}, 2, {0.02, 0.01, 0.002}, {0.01, 0.0, 0.001});
    tensor6c out = aligned.run(3e5);
    EXPECT_EQ(shear_imaginary(out), 0.0);
    EXPECT_GT(normal_imaginary(out), 1e-3 * out.real().maxCoeff());

    flow_case darcy_only = aligned;
    for (double& t : darcy_only.tau) t = 0.0;
    darcy_only.kappa = 1e-12;
    out = darcy_only.run(1e5);
    EXPECT_EQ(shear_imaginary(out), 0.0);
    EXPECT_GT(normal_imaginary(out), 1e-4 * out.real().maxCoeff());

    // A shear diagonal in one X_i, as the orientation average produces: complex shear entries.
    flow_case with_shear = aligned;
    with_shear.flow[1](3, 3) = with_shear.flow[1](4, 4) = with_shear.flow[1](5, 5) = 0.5;
    EXPECT_GT(shear_imaginary(with_shear.run(3e5)), 0.0);
}

TEST(CouplingTheta, DarcyTermAndRelaxationWeights) {
    const flow_case fc = mixed_case();
    const double f = 2e5, omega = two_pi * f, r = 3e-10, k = omega / fc.vs;

    // No entries: theta = Kf / (-i (k^2/omega) r Kf) = i omega / (k^2 r).
    const complex_t empty = coupling_theta({}, {}, {}, {}, fc.kf, fc.ks, r, k, omega);
    EXPECT_NEAR(empty.real(), 0.0, 1e-15 * std::abs(empty));
    EXPECT_NEAR(empty.imag(), omega / (k * k * r), 1e-14 * omega / (k * k * r));

    // Entries: A and B with every quotient rationalised by hand.
    double a_re = 0, a_im = 0, b_re = 0, b_im = 0;
    for (std::size_t n = 0; n < fc.c.size(); ++n) {
        const double x = omega * fc.gamma[n] * fc.tau[n];
        const double w_re = fc.c[n] / (1 + x * x), w_im = -fc.c[n] * x / (1 + x * x);
        a_re += w_re;
        a_im += w_im;
        b_re += w_re * fc.trace[n];
        b_im += w_im * fc.trace[n];
    }
    const double kk = 1.0 - fc.kf / fc.ks;
    const double q_re = kk * a_re + fc.kf * b_re;
    const double q_im = kk * a_im + fc.kf * b_im - (k * k / omega) * r * fc.kf;
    const double q2 = q_re * q_re + q_im * q_im;
    const complex_t theta = coupling_theta(fc.c, fc.gamma, fc.tau, fc.trace, fc.kf, fc.ks, r, k, omega);
    EXPECT_NEAR(theta.real(), fc.kf * q_re / q2, 1e-13 * std::abs(theta));
    EXPECT_NEAR(theta.imag(), -fc.kf * q_im / q2, 1e-13 * std::abs(theta));
}

// The per-entry sequences must have one length: any shorter one is rejected before the output
// is touched.
TEST(FlowStiffness, UnequalSequenceLengthsAreRejected) {
    const flow_case base = mixed_case();
    for (int which = 0; which < 6; ++which) {
        flow_case fc = base;
        switch (which) {
            case 0: fc.c.pop_back(); break;
            case 1: fc.gamma.pop_back(); break;
            case 2: fc.tau.pop_back(); break;
            case 3: fc.trace.pop_back(); break;
            case 4: fc.dry.pop_back(); break;
            case 5: fc.flow.push_back(tensor6::Zero()); break;
        }
        tensor6c out = tensor6c::Constant(complex_t(1.0, 2.0));
        EXPECT_THROW(flow_effective_stiffness(out, fc.c, fc.gamma, fc.tau, fc.trace, fc.c0, fc.vs, fc.kappa, fc.eta,
                                              fc.ks, fc.kf, 1e3, fc.s0, fc.isolated, fc.dry, fc.flow, fc.g),
                     std::invalid_argument)
            << which;
        EXPECT_EQ(out, tensor6c::Constant(complex_t(1.0, 2.0))) << which;
    }
}

// Zero denominators are not tested: a zero Q, a singular I + G T1, a zero 1 + T1(d,d) G(d,d)
// and a non-finite dry tensor (aspect ratio 2) give non-finite live entries without an error.
TEST(FlowStiffness, ZeroDenominatorsGiveNonFiniteEntries) {
    auto non_finite_entries = [](const tensor6c& t, bool normal, bool shear) {
        for (int e = 0; e < 12; ++e) {
            const complex_t v = t(live_rows[e], live_cols[e]);
            const bool finite = std::isfinite(v.real()) && std::isfinite(v.imag());
            if ((e < 9 ? normal : shear) == finite) return false;
        }
        return true;
    };

    // Q = 0: tau = 0, no Darcy term and S chosen so that (1 - Kf/Ks) + Kf S = 0.
    flow_case zero_q = make_case({0.1}, 2, {0.01}, {0.0});
    zero_q.tau = {0.0};
    zero_q.kappa = 0.0;
    zero_q.trace = {-(1.0 - zero_q.kf / zero_q.ks) / zero_q.kf};
    tensor6c out;
    ASSERT_NO_THROW(out = zero_q.run(1e3));
    EXPECT_TRUE(non_finite_entries(out, true, false)) << out;

    // G = -I and D = I on the live entries: I + G D = 0 on the normal block and 1 + D G = 0 on
    // the shear diagonal.
    flow_case singular;
    singular.ks = quartz.bulk;
    singular.g = -tensor6::Identity();
    singular.isolated = tensor6::Identity();
    ASSERT_NO_THROW(out = singular.run(1e3));
    EXPECT_TRUE(non_finite_entries(out, true, true)) << out;

    flow_case bad_ratio = make_case({0.1, 2.0}, 2, {0.01, 0.01}, {0.0, 0.0});
    ASSERT_NO_THROW(out = bad_ratio.run(1e3));
    EXPECT_TRUE(non_finite_entries(out, true, true)) << out;
    for (int c = 0; c < 6; ++c)
        for (int r = 0; r < 6; ++r)
            if (!is_live(r, c)) {
                EXPECT_EQ(out(r, c), complex_t(quartz.stiffness(r, c), 0.0));
            }
}

// Gassmann's relation as an independent physical check: when every pore is connected, the
// low-frequency limit of the flow model must equal the dry rock C_dry = C0 + T (I + G T)^-1,
// T = sum c_i Td_i, saturated by Brown and Korringa's anisotropic form of Gassmann's equation for a
// homogeneous mineral of bulk modulus K0:
//   C_sat = C_dry + M alpha alpha^T,  alpha_p = 1 - sum_q C_dry(p,q) / (3 K0) (p normal, else 0),
//   1/M = phi/Kf - phi/K0 + (1 - K*/K0)/K0,  K* = J : C_dry : J / 9,  phi = sum c_i.
struct gassmann_case {
    std::vector<double> ratios;
    std::int32_t ani_mode;
    std::vector<double> connected;
};

class GassmannLimit : public ::testing::TestWithParam<gassmann_case> {};

TEST_P(GassmannLimit, LowFrequencySaturatesTheDryRock) {
    const gassmann_case& p = GetParam();
    flow_case fc = make_case(p.ratios, p.ani_mode, p.connected, std::vector<double>(p.ratios.size(), 0.0));
    for (double& t : fc.tau) t = 0.0;
    fc.kappa = 0.0;

    tensor6 t = tensor6::Zero();
    double phi = 0.0;
    for (std::size_t k = 0; k < fc.c.size(); ++k) {
        t += fc.c[k] * fc.dry[k];
        phi += fc.c[k];
    }
    const tensor6 dry = fc.c0 + t * (tensor6::Identity() + fc.g * t).inverse();
    const double k0 = quartz.bulk;
    const double k_star = dry.topLeftCorner<3, 3>().sum() / 9.0;
    Eigen::Matrix<double, 6, 1> alpha = Eigen::Matrix<double, 6, 1>::Zero();
    for (int r = 0; r < 3; ++r) alpha(r) = 1.0 - dry.row(r).head<3>().sum() / (3.0 * k0);
    const double m = 1.0 / (phi / fc.kf - phi / k0 + (1.0 - k_star / k0) / k0);
    const tensor6 saturated = dry + m * alpha * alpha.transpose();

    const tensor6c out = fc.run(100.0);
    EXPECT_TRUE(near_in_norm(out, saturated.cast<complex_t>(), 1e-12));
    // The fluid stiffens the rock: the saturated and dry results differ well above rounding.
    EXPECT_GT((out.real() - dry).cwiseAbs().maxCoeff(), 1e-3 * dry.maxCoeff());
}

INSTANTIATE_TEST_SUITE_P(PoreShapes, GassmannLimit,
                         ::testing::Values(gassmann_case{{1.0}, 2, {0.1}},
                                           gassmann_case{{1.0, 0.1, 0.01}, 0, {0.05, 0.02, 0.003}},
                                           gassmann_case{{0.05, 0.001}, 2, {0.01, 0.0005}},
                                           gassmann_case{{0.3, 0.02, 0.5, 0.01}, 1, {0.04, 0.005, 0.03, 0.002}}));

}  // namespace
}  // namespace zelvix
