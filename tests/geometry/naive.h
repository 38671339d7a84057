// Reference arithmetic for the toolkit's tests, written out plainly.
#pragma once

#include <borvex/matrix.h>

// a x b by the textbook triple loop.
inline borvex::Matrix4 naive_product(const borvex::Matrix4 &a, const borvex::Matrix4 &b)
{
    borvex::Matrix4 out;
    for (int i = 0; i < 4; i++) {
        for (int j = 0; j < 4; j++) {
            out.e[4 * i + j] = 0.0;
            for (int k = 0; k < 4; k++)
                out.e[4 * i + j] += a.e[4 * i + k] * b.e[4 * k + j];
        }
    }
    return out;
}
