// One (value, text) table per settings enum, in ascending value order from 0, and the
// two conversions every enum shares.
#pragma once

#include <array>
#include <cstddef>
#include <string>

#include <nlohmann/json.hpp>

namespace zorv::config::detail {

template <typename E> struct EnumRow {
    E value;
    const char* text;
};

// The text of the first row holding value; the first row's text when none does.
template <typename E, size_t N> void enum_to_json(nlohmann::json& j, E value, const std::array<EnumRow<E>, N>& rows) {
    static_assert(N > 0);
    for (const EnumRow<E>& row : rows) {
        if (row.value == value) {
            j = row.text;
            return;
        }
    }
    j = rows[0].text;
}

// The value of the first row whose text equals j exactly; the first row's value when
// none does (so a number or a boolean never matches).
template <typename E, size_t N>
void enum_from_json(const nlohmann::json& j, E& value, const std::array<EnumRow<E>, N>& rows) {
    static_assert(N > 0);
    if (j.is_string()) {
        const std::string& text = j.get_ref<const std::string&>();
        for (const EnumRow<E>& row : rows) {
            if (text == row.text) {
                value = row.value;
                return;
            }
        }
    }
    value = rows[0].value;
}

} // namespace zorv::config::detail
