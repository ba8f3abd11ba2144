/*
 * Checks Decode::Shrink against an area mean worked out directly in doubles. A Shrink is built
 * with the source size, the samples per pixel (3 or 1) and the target size, and is then fed one
 * source row of 8-bit samples at a time. result() stays null until every row has been given, then
 * returns the smaller QImage. The first test covers many size ratios with random samples and
 * allows one unit of difference. The second feeds a picture large enough that 32-bit sums would
 * overflow.
 */
#include "pictures/Decode.h"

#include <QRandomGenerator>

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Each new pixel as the mean of the area it covers, worked out the slow way:
// source pixel (x, y) covers [x, x + 1) · [y, y + 1) and new pixel (d, e)
// covers [d·W/w, (d + 1)·W/w) · [e·H/h, (e + 1)·H/h).
int areaMean(const std::vector<uchar>& samples, QSize from, int components, QSize to, int d, int e, int channel) {
    // The new pixel's span in source columns. For example, going from 101 wide to 64, pixel d = 1
    // covers [1.578, 3.156), so x runs 1 to 3, with x = 1 weighted 0.422 and x = 3 weighted 0.156.
    const double left = double(d) * from.width() / to.width(), right = double(d + 1) * from.width() / to.width();
    const double top = double(e) * from.height() / to.height(), bottom = double(e + 1) * from.height() / to.height();
    double sum = 0;
    // Starting at the floored edge keeps partly covered rows. The height bound stops a bottom edge
    // that rounding put just past the last row from reading beyond the picture.
    for (int y = int(top); y < bottom && y < from.height(); ++y) {
        const double down = std::min<double>(y + 1, bottom) - std::max<double>(y, top);
        for (int x = int(left); x < right && x < from.width(); ++x) {
            const double across = std::min<double>(x + 1, right) - std::max<double>(x, left);
            // Colour samples are interleaved in channel order. A grey pixel has one sample, so all
            // three channels read the same one.
            const size_t at = (size_t(y) * from.width() + x) * components + (components == 3 ? channel : 0);
            sum += samples[at] * across * down;
        }
    }
    // Dividing by the covered area turns the weighted sum into a mean, rounded only once at the
    // end.
    return int(std::lround(sum / (right - left) / (bottom - top)));
}

TEST(Shrink, EveryNewPixelIsTheMeanOfTheAreaItCovers) {
    struct Case {
        const char* what;
        QSize from;
        int components;
        QSize to;
    };
    // The ratios put edges mid-pixel, on pixel bounds, nearly one to one, far apart, in one
    // direction only, down to a single pixel, and on grey input.
    const Case cases[] = {
        {"the same size", {37, 23}, 3, {37, 23}},
        {"by less than half", {101, 77}, 3, {64, 50}},
        {"by exactly half", {64, 48}, 3, {32, 24}},
        {"by a little", {50, 40}, 3, {49, 39}},
        {"by much more than half", {203, 151}, 3, {17, 13}},
        {"across only", {90, 30}, 3, {31, 30}},
        {"to one pixel", {40, 30}, 3, {1, 1}},
        {"grey, by less than half", {77, 55}, 1, {45, 40}},
        {"grey, by more", {160, 120}, 1, {21, 16}},
    };
    // A fixed seed gives the same samples on every run, so a failure can be repeated.
    QRandomGenerator random(11);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<uchar> samples(size_t(c.from.width()) * c.from.height() * c.components);
        for (uchar& sample : samples) sample = uchar(random.bounded(256));

        Decode::Shrink shrink(c.from, c.components, c.to);
        const size_t row = size_t(c.from.width()) * c.components;
        for (int y = 0; y < c.from.height(); ++y) {
            // Checked before each row, including the last, so a result that appears early fails.
            EXPECT_TRUE(shrink.result().isNull());
            shrink.row(samples.data() + row * y);
        }
        const QImage shrunk = shrink.result();
        ASSERT_EQ(shrunk.size(), c.to);
        int worst = 0;
        for (int e = 0; e < c.to.height(); ++e) {
            for (int d = 0; d < c.to.width(); ++d) {
                const QRgb pixel = shrunk.pixel(d, e);
                const int got[3] = {qRed(pixel), qGreen(pixel), qBlue(pixel)};
                // A grey source must come out with red, green and blue all equal to the mean of
                // its one sample.
                for (int channel = 0; channel < 3; ++channel)
                    worst = std::max(worst, std::abs(got[channel] - areaMean(samples, c.from, c.components, c.to, d, e, channel)));
            }
        }
        // Exact sums, rounded once: off by one only where the mean sits at a half.
        EXPECT_LE(worst, 1);
    }
}

// Every mean is known here. Red is 255 everywhere. Green is 255 in the top 2000 rows and 0 below,
// and 4000 rows shrunk to 2 splits exactly there. Blue alternates 100 and 200, but 5000 columns
// shrunk to 3 cut mid-pixel, so it is only near 150.
TEST(Shrink, APictureWhoseSumsNeedMoreThan32BitsIsStillExact) {
    // 255 · 5000 · 4000 is past 2^32.
    const QSize from(5000, 4000), to(3, 2);
    // One row buffer is refilled for every row, so the test relies on row() having taken what it
    // needs before the next fill.
    std::vector<uchar> rowOf(size_t(from.width()) * 3);
    Decode::Shrink shrink(from, 3, to);
    for (int y = 0; y < from.height(); ++y) {
        for (int x = 0; x < from.width(); ++x) {
            rowOf[size_t(x) * 3] = 255;
            rowOf[size_t(x) * 3 + 1] = uchar(y < from.height() / 2 ? 255 : 0);
            rowOf[size_t(x) * 3 + 2] = uchar(x % 2 ? 200 : 100);
        }
        shrink.row(rowOf.data());
    }
    const QImage shrunk = shrink.result();
    ASSERT_EQ(shrunk.size(), to);
    for (int e = 0; e < to.height(); ++e) {
        for (int d = 0; d < to.width(); ++d) {
            const QRgb pixel = shrunk.pixel(d, e);
            EXPECT_EQ(qRed(pixel), 255);
            EXPECT_EQ(qGreen(pixel), e == 0 ? 255 : 0);
            EXPECT_NEAR(qBlue(pixel), 150, 1);
        }
    }
}

}  // namespace
