// A realistic school document for benchmarks: students, classes, grades,
// payments, families, staff accounts and a journal, generated from a fixed
// seed so that every run measures the same bytes.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

#include "json/value.h"

// A document of about `targetBytes` of compact JSON.
json::Value genSchool(size_t targetBytes = 20u << 20, uint64_t seed = 20250314);

// A document with `arrays` arrays ("l0", "l1", ...) of `elems` students each
// (ids "e0".."eN"), and a batch of `nOps` operations each setting a field of
// one element found by its id, as the raw JSON text a post would send.
json::Value genArrays(size_t arrays, size_t elems, uint64_t seed = 7);
std::string genFieldBatch(size_t arrays, size_t elems, size_t nOps, uint64_t seed = 11);
