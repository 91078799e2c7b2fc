#pragma once
// Conversions from Python objects to the raw module's flat array views.
//
// Inputs go through NumPy's array conversion with forced casting to C-contiguous float64
// (int32 for the list lengths): lists, tuples and other dtypes are accepted as copies, and a
// C-contiguous array of the right dtype is used in place.  The converted array lives in the
// caster, that is for the whole call.
//
// The output must already be an aligned, C-contiguous float64 ndarray: a converted copy would
// receive the results and drop them, so anything else is refused with an error naming out_np.  Its
// writeability is checked by the driver, which reports "array is not writeable" first thing.

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <cstdint>
#include <cstring>

#include "raw/array_views.hpp"

namespace pybind11 {
namespace detail {

template <typename Element, typename View>
struct input_view_caster {
    using array_type = array_t<Element, array::c_style | array::forcecast>;
    PYBIND11_TYPE_CASTER(View, const_name("numpy.ndarray[") + npy_format_descriptor<Element>::name + const_name("]"));

    bool load(handle src, bool convert) {
        if (!convert && !array_type::check_(src)) return false;
        array_type converted = array_type::ensure(src);
        if (!converted) return false;
        if (!(converted.flags() & npy_api::NPY_ARRAY_ALIGNED_)) {
            // A view at an odd byte offset (np.frombuffer with an offset) stays misaligned
            // through the conversion; the raw module reads through Element*, so copy it.
            array_type aligned(converted.size());
            std::memcpy(aligned.mutable_data(), converted.data(), static_cast<std::size_t>(converted.nbytes()));
            converted = std::move(aligned);
        }
        owner = std::move(converted);
        value.data = owner.data();
        value.size = static_cast<std::size_t>(owner.size());
        return true;
    }

    array_type owner;
};

template <>
struct type_caster<zelvix::input_array> : input_view_caster<double, zelvix::input_array> {};

template <>
struct type_caster<zelvix::input_int_array> : input_view_caster<std::int32_t, zelvix::input_int_array> {};

template <>
struct type_caster<zelvix::output_array> {
    PYBIND11_TYPE_CASTER(zelvix::output_array, const_name("numpy.ndarray[numpy.float64]"));

    bool load(handle src, bool /*convert*/) {
        static const char* requirement = "out_np must be a writeable, C-contiguous numpy.ndarray of float64";
        if (!isinstance<array>(src)) throw type_error(std::string(requirement) + "; got " +
                                                      std::string(str(type::handle_of(src).attr("__name__"))));
        owner = reinterpret_borrow<array>(src);
        if (!array_t<double>::check_(src))
            throw type_error(std::string(requirement) + "; got dtype " + std::string(str(owner.dtype())));
        if (!array_t<double, array::c_style>::check_(src)) throw value_error(std::string(requirement) + "; got a non-contiguous view");
        if (!(owner.flags() & npy_api::NPY_ARRAY_ALIGNED_))
            throw value_error(std::string(requirement) + "; got a view that is not aligned to 8 bytes");
        value.writeable = owner.writeable();
        value.data = value.writeable ? static_cast<double*>(owner.mutable_data()) : nullptr;
        value.size = static_cast<std::size_t>(owner.size());
        return true;
    }

    array owner;
};

}  // namespace detail
}  // namespace pybind11
