// Assertions of the evaluator. They guard the caller's contract (sorted, unique symbol lists,
// non-null texts) and stay active in every build type, independent of NDEBUG.
#pragma once

/// Writes "Assertion failed: <message>" with the place to stderr and aborts.
[[noreturn]] void ExprAssertFail(const char* message, const char* file, int line);

#define EXPR_ASSERT(condition, message)                          \
    do {                                                         \
        if (!(condition)) ExprAssertFail(message, __FILE__, __LINE__); \
    } while (false)
