/* Written by make_signatures.py; do not edit. */
#include <stdio.h>
#include <stdlib.h>

#define EXPORT __attribute__((visibility("default")))
static char text_result[128];

static const char* as_text(int count, unsigned mask, double sum) {
    snprintf(text_result, sizeof text_result, "%d/%u/%.17g", count, mask, sum);
    return text_result;
}

EXPORT double sig_0_0_r(void) {
    double sum = 0.0;
    return 0.0 * 1000 + 0.0 * 100 + sum;
}
EXPORT const char* sig_0_0_s(void) {
    double sum = 0.0;
    return as_text(0, 0u, sum);
}
EXPORT double sig_1_0_r(double a0) {
    double sum = 1 * a0;
    return 0.0 * 1000 + 1.0 * 100 + sum;
}
EXPORT const char* sig_1_0_s(double a0) {
    double sum = 1 * a0;
    return as_text(1, 0u, sum);
}
EXPORT double sig_1_1_r(const char* a0) {
    double sum = 1 * strtod(a0, NULL);
    return 1.0 * 1000 + 1.0 * 100 + sum;
}
EXPORT const char* sig_1_1_s(const char* a0) {
    double sum = 1 * strtod(a0, NULL);
    return as_text(1, 1u, sum);
}
EXPORT double sig_2_0_r(double a0, double a1) {
    double sum = 1 * a0 + 2 * a1;
    return 0.0 * 1000 + 2.0 * 100 + sum;
}
EXPORT const char* sig_2_0_s(double a0, double a1) {
    double sum = 1 * a0 + 2 * a1;
    return as_text(2, 0u, sum);
}
EXPORT double sig_2_1_r(const char* a0, double a1) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1;
    return 1.0 * 1000 + 2.0 * 100 + sum;
}
EXPORT const char* sig_2_1_s(const char* a0, double a1) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1;
    return as_text(2, 1u, sum);
}
EXPORT double sig_2_2_r(double a0, const char* a1) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL);
    return 2.0 * 1000 + 2.0 * 100 + sum;
}
EXPORT const char* sig_2_2_s(double a0, const char* a1) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL);
    return as_text(2, 2u, sum);
}
EXPORT double sig_2_3_r(const char* a0, const char* a1) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL);
    return 3.0 * 1000 + 2.0 * 100 + sum;
}
EXPORT const char* sig_2_3_s(const char* a0, const char* a1) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL);
    return as_text(2, 3u, sum);
}
EXPORT double sig_3_0_r(double a0, double a1, double a2) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2;
    return 0.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_0_s(double a0, double a1, double a2) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2;
    return as_text(3, 0u, sum);
}
EXPORT double sig_3_1_r(const char* a0, double a1, double a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2;
    return 1.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_1_s(const char* a0, double a1, double a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2;
    return as_text(3, 1u, sum);
}
EXPORT double sig_3_2_r(double a0, const char* a1, double a2) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2;
    return 2.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_2_s(double a0, const char* a1, double a2) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2;
    return as_text(3, 2u, sum);
}
EXPORT double sig_3_3_r(const char* a0, const char* a1, double a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2;
    return 3.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_3_s(const char* a0, const char* a1, double a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2;
    return as_text(3, 3u, sum);
}
EXPORT double sig_3_4_r(double a0, double a1, const char* a2) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL);
    return 4.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_4_s(double a0, double a1, const char* a2) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL);
    return as_text(3, 4u, sum);
}
EXPORT double sig_3_5_r(const char* a0, double a1, const char* a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL);
    return 5.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_5_s(const char* a0, double a1, const char* a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL);
    return as_text(3, 5u, sum);
}
EXPORT double sig_3_6_r(double a0, const char* a1, const char* a2) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL);
    return 6.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_6_s(double a0, const char* a1, const char* a2) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL);
    return as_text(3, 6u, sum);
}
EXPORT double sig_3_7_r(const char* a0, const char* a1, const char* a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL);
    return 7.0 * 1000 + 3.0 * 100 + sum;
}
EXPORT const char* sig_3_7_s(const char* a0, const char* a1, const char* a2) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL);
    return as_text(3, 7u, sum);
}
EXPORT double sig_4_0_r(double a0, double a1, double a2, double a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3;
    return 0.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_0_s(double a0, double a1, double a2, double a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3;
    return as_text(4, 0u, sum);
}
EXPORT double sig_4_1_r(const char* a0, double a1, double a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2 + 4 * a3;
    return 1.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_1_s(const char* a0, double a1, double a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2 + 4 * a3;
    return as_text(4, 1u, sum);
}
EXPORT double sig_4_2_r(double a0, const char* a1, double a2, double a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2 + 4 * a3;
    return 2.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_2_s(double a0, const char* a1, double a2, double a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2 + 4 * a3;
    return as_text(4, 2u, sum);
}
EXPORT double sig_4_3_r(const char* a0, const char* a1, double a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2 + 4 * a3;
    return 3.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_3_s(const char* a0, const char* a1, double a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2 + 4 * a3;
    return as_text(4, 3u, sum);
}
EXPORT double sig_4_4_r(double a0, double a1, const char* a2, double a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL) + 4 * a3;
    return 4.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_4_s(double a0, double a1, const char* a2, double a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL) + 4 * a3;
    return as_text(4, 4u, sum);
}
EXPORT double sig_4_5_r(const char* a0, double a1, const char* a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL) + 4 * a3;
    return 5.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_5_s(const char* a0, double a1, const char* a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL) + 4 * a3;
    return as_text(4, 5u, sum);
}
EXPORT double sig_4_6_r(double a0, const char* a1, const char* a2, double a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * a3;
    return 6.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_6_s(double a0, const char* a1, const char* a2, double a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * a3;
    return as_text(4, 6u, sum);
}
EXPORT double sig_4_7_r(const char* a0, const char* a1, const char* a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * a3;
    return 7.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_7_s(const char* a0, const char* a1, const char* a2, double a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * a3;
    return as_text(4, 7u, sum);
}
EXPORT double sig_4_8_r(double a0, double a1, double a2, const char* a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * strtod(a3, NULL);
    return 8.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_8_s(double a0, double a1, double a2, const char* a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * strtod(a3, NULL);
    return as_text(4, 8u, sum);
}
EXPORT double sig_4_9_r(const char* a0, double a1, double a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2 + 4 * strtod(a3, NULL);
    return 9.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_9_s(const char* a0, double a1, double a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * a2 + 4 * strtod(a3, NULL);
    return as_text(4, 9u, sum);
}
EXPORT double sig_4_10_r(double a0, const char* a1, double a2, const char* a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2 + 4 * strtod(a3, NULL);
    return 10.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_10_s(double a0, const char* a1, double a2, const char* a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * a2 + 4 * strtod(a3, NULL);
    return as_text(4, 10u, sum);
}
EXPORT double sig_4_11_r(const char* a0, const char* a1, double a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2 + 4 * strtod(a3, NULL);
    return 11.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_11_s(const char* a0, const char* a1, double a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * a2 + 4 * strtod(a3, NULL);
    return as_text(4, 11u, sum);
}
EXPORT double sig_4_12_r(double a0, double a1, const char* a2, const char* a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return 12.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_12_s(double a0, double a1, const char* a2, const char* a3) {
    double sum = 1 * a0 + 2 * a1 + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return as_text(4, 12u, sum);
}
EXPORT double sig_4_13_r(const char* a0, double a1, const char* a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return 13.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_13_s(const char* a0, double a1, const char* a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * a1 + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return as_text(4, 13u, sum);
}
EXPORT double sig_4_14_r(double a0, const char* a1, const char* a2, const char* a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return 14.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_14_s(double a0, const char* a1, const char* a2, const char* a3) {
    double sum = 1 * a0 + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return as_text(4, 14u, sum);
}
EXPORT double sig_4_15_r(const char* a0, const char* a1, const char* a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return 15.0 * 1000 + 4.0 * 100 + sum;
}
EXPORT const char* sig_4_15_s(const char* a0, const char* a1, const char* a2, const char* a3) {
    double sum = 1 * strtod(a0, NULL) + 2 * strtod(a1, NULL) + 3 * strtod(a2, NULL) + 4 * strtod(a3, NULL);
    return as_text(4, 15u, sum);
}
EXPORT double sig_5_0_r(double a0, double a1, double a2, double a3, double a4) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4;
    return 0.0 * 1000 + 5.0 * 100 + sum;
}
EXPORT const char* sig_5_0_s(double a0, double a1, double a2, double a3, double a4) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4;
    return as_text(5, 0u, sum);
}
EXPORT double sig_6_0_r(double a0, double a1, double a2, double a3, double a4, double a5) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5;
    return 0.0 * 1000 + 6.0 * 100 + sum;
}
EXPORT const char* sig_6_0_s(double a0, double a1, double a2, double a3, double a4, double a5) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5;
    return as_text(6, 0u, sum);
}
EXPORT double sig_7_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6;
    return 0.0 * 1000 + 7.0 * 100 + sum;
}
EXPORT const char* sig_7_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6;
    return as_text(7, 0u, sum);
}
EXPORT double sig_8_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7;
    return 0.0 * 1000 + 8.0 * 100 + sum;
}
EXPORT const char* sig_8_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7;
    return as_text(8, 0u, sum);
}
EXPORT double sig_9_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                        double a8) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8;
    return 0.0 * 1000 + 9.0 * 100 + sum;
}
EXPORT const char* sig_9_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                             double a8) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8;
    return as_text(9, 0u, sum);
}
EXPORT double sig_10_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9;
    return 0.0 * 1000 + 10.0 * 100 + sum;
}
EXPORT const char* sig_10_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9;
    return as_text(10, 0u, sum);
}
EXPORT double sig_11_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10;
    return 0.0 * 1000 + 11.0 * 100 + sum;
}
EXPORT const char* sig_11_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10;
    return as_text(11, 0u, sum);
}
EXPORT double sig_12_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10, double a11) {
    double sum =
        1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11;
    return 0.0 * 1000 + 12.0 * 100 + sum;
}
EXPORT const char* sig_12_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10, double a11) {
    double sum =
        1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 + 12 * a11;
    return as_text(12, 0u, sum);
}
EXPORT double sig_13_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10, double a11, double a12) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12;
    return 0.0 * 1000 + 13.0 * 100 + sum;
}
EXPORT const char* sig_13_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10, double a11, double a12) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12;
    return as_text(13, 0u, sum);
}
EXPORT double sig_14_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10, double a11, double a12, double a13) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13;
    return 0.0 * 1000 + 14.0 * 100 + sum;
}
EXPORT const char* sig_14_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10, double a11, double a12, double a13) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13;
    return as_text(14, 0u, sum);
}
EXPORT double sig_15_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14;
    return 0.0 * 1000 + 15.0 * 100 + sum;
}
EXPORT const char* sig_15_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10, double a11, double a12, double a13, double a14) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14;
    return as_text(15, 0u, sum);
}
EXPORT double sig_16_0_r(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                         double a8, double a9, double a10, double a11, double a12, double a13, double a14, double a15) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15;
    return 0.0 * 1000 + 16.0 * 100 + sum;
}
EXPORT const char* sig_16_0_s(double a0, double a1, double a2, double a3, double a4, double a5, double a6, double a7,
                              double a8, double a9, double a10, double a11, double a12, double a13, double a14,
                              double a15) {
    double sum = 1 * a0 + 2 * a1 + 3 * a2 + 4 * a3 + 5 * a4 + 6 * a5 + 7 * a6 + 8 * a7 + 9 * a8 + 10 * a9 + 11 * a10 +
                 12 * a11 + 13 * a12 + 14 * a13 + 15 * a14 + 16 * a15;
    return as_text(16, 0u, sum);
}
