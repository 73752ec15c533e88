#pragma once
// A real number as text, in one of the program's two forms.
#include <string>

namespace quorvex {

enum class RealForm {
    // As messages and logs show a number to a person: the shortest digits that read back to the
    // same value, never an exponent, no fraction for whole numbers (72, 72.5, 0.0000001,
    // 100000000000000000000), and NaN, inf, -inf.
    plain,
    // As the JSON writer puts it: whole reals keep ".0" so that they read back as reals, an
    // exponent outside 1e-5..1e16 keeps the text short, and a non-finite value is null, which
    // JSON has in place of NaN and the infinities.
    json,
};

std::string real_text(double value, RealForm form = RealForm::plain);

}  // namespace quorvex
