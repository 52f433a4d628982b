// The settings the server binary serves with, read without waiting for them.
#include <gtest/gtest.h>

#include "app/serving.h"

TEST(ServerOptions, TheBinarysLimitsAndPlanner) {
    https::Options o = app::serverOptions("47999");
    EXPECT_EQ(o.port, "47999");
    const https::Limits& l = o.limits;
    EXPECT_EQ(l.headerSeconds, 10);
    EXPECT_EQ(l.requestSeconds, 90);
    EXPECT_EQ(l.writeSeconds, 90);
    EXPECT_EQ(l.idleSeconds, 90);
    EXPECT_EQ(l.closeSeconds, 1);
    EXPECT_EQ(l.drainSeconds, 2);
    EXPECT_EQ(l.headerMax, size_t(64) << 10);
    EXPECT_EQ(l.prefetchMax, size_t(64) << 10);
    EXPECT_EQ(l.maxConnections, 2500);
    EXPECT_EQ(l.maxPerAddress, 512);
    EXPECT_EQ(o.workers, 24);
    EXPECT_EQ(o.queueWorkers, 4);

    // The router plans the requests: another origin is answered from its
    // headers (403, closed), the chooser page of this machine is not.
    ASSERT_TRUE(o.planner);
    http::Request r;
    r.method = "GET";
    r.path = r.target = "/";
    r.remote = "203.0.113.7:4000";
    http::Reply w;
    http::Plan p = o.planner(w, r);
    EXPECT_TRUE(p.answered);
    EXPECT_EQ(w.status, 403);
    EXPECT_TRUE(w.close);
    r.remote = "127.0.0.1:4000";
    http::Reply w2;
    EXPECT_FALSE(o.planner(w2, r).answered);
}
