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
            platform::Result<std::string> made = platform::gzip(*in, level);
            ASSERT_TRUE(made) << made.error();
            const std::string& z = *made;
            ASSERT_GE(z.size(), 18u);
            EXPECT_EQ(uint8_t(z[0]), 0x1f);  // a gzip member
            EXPECT_EQ(uint8_t(z[1]), 0x8b);
            platform::Result<std::string> back = platform::gunzip(z, in->size());
            ASSERT_TRUE(back) << back.error();
            EXPECT_TRUE(*back == *in);
            // One byte less room than the text: refused, and said so.
            platform::Result<std::string> tight = platform::gunzip(z, in->size() - 1);
            EXPECT_FALSE(tight);
            EXPECT_NE(tight.error().find("une fois décompressées"), std::string::npos) << tight.error();
            // Cut short, or with bytes after the end: refused.
            EXPECT_EQ(platform::gunzip(std::string_view(z).substr(0, z.size() - 5), in->size()).error(),
                      "données gzip invalides");
            EXPECT_EQ(platform::gunzip(z + "x", in->size()).error(), "données gzip invalides");
        }
    }
    EXPECT_LT(platform::gzip(json, 6)->size() * 4, json.size());
    platform::Result<std::string> empty = platform::gzip("", 6);
    ASSERT_TRUE(empty);
    ASSERT_FALSE(empty->empty());
    platform::Result<std::string> back = platform::gunzip(*empty, 10);
    ASSERT_TRUE(back);
    EXPECT_EQ(*back, "");
    EXPECT_EQ(platform::gunzip("pas du gzip du tout", 100).error(), "données gzip invalides");
}
