// gzip on zlib: what goes in comes back out, whatever its size; what is not
// gzip, is cut short or inflates beyond the bound is refused.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "platform/gzip.h"

TEST(Gzip, RoundTripsAndRefusesWhatIsNotWhole) {
    std::mt19937 rng(7);
    std::string noise(3u << 20, '\0');
    for (char& c : noise) c = char(rng());
    std::string json;
    for (int i = 0; i < 50000; ++i) json += "{\"nom\":\"Eleve " + std::to_string(i) + "\",\"classe\":\"CM2\"},";
    for (const std::string* in : {&json, &noise}) {
        for (int level : {1, 6, 9}) {
            std::string z = platform::gzip(*in, level);
            ASSERT_FALSE(z.empty());
            ASSERT_GE(z.size(), 18u);
            EXPECT_EQ(uint8_t(z[0]), 0x1f);  // a gzip member
            EXPECT_EQ(uint8_t(z[1]), 0x8b);
            std::string back;
            ASSERT_TRUE(platform::gunzip(z, back, in->size()));
            EXPECT_TRUE(back == *in);
            // One byte less room than the text: refused.
            EXPECT_FALSE(platform::gunzip(z, back, in->size() - 1));
            // Cut short, or with bytes after the end: refused.
            EXPECT_FALSE(platform::gunzip(std::string_view(z).substr(0, z.size() - 5), back, in->size()));
            EXPECT_FALSE(platform::gunzip(z + "x", back, in->size()));
        }
    }
    EXPECT_LT(platform::gzip(json, 6).size() * 4, json.size());
    std::string empty = platform::gzip("", 6), back = "x";
    ASSERT_FALSE(empty.empty());
    EXPECT_TRUE(platform::gunzip(empty, back, 10));
    EXPECT_EQ(back, "");
    EXPECT_FALSE(platform::gunzip("pas du gzip du tout", back, 100));
}
