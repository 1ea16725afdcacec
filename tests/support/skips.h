// The only reasons a GoogleTest test may skip: an absent fixture folder or
// file, or an absent outside program. A missing feature is a failure.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>

#include "fixtures.h"
#include "programs.h"

// GTEST_SKIP returns from the function it stands in, so this belongs in the test body or another
// void function; inside a helper it would end only the helper. The do/while makes the macro a
// single statement, which keeps it whole under an if without braces.
#define SKIP_WITHOUT_FIXTURES()                                                                \
    do {                                                                                       \
        if (!::test_support::fixturesPresent())                                                \
            GTEST_SKIP() << "shared fixtures are absent (" << ::test_support::fixturesDir() << ")"; \
    } while (0)

// The argument is evaluated a second time for the message when the file is absent, so pass an
// expression without side effects.
#define SKIP_WITHOUT(path)                                                                     \
    do {                                                                                       \
        if (!std::filesystem::exists(path)) GTEST_SKIP() << "fixture absent: " << (path);      \
    } while (0)

// The probe's answer is cached, so using this in many tests starts the programs just once.
#define SKIP_WITHOUT_MDBTOOLS()                                                                \
    do {                                                                                       \
        if (!::test_support::haveMdbtools())                                                   \
            GTEST_SKIP() << "mdbtools (mdb-export, mdb-tables) is not installed";              \
    } while (0)

// The leading :: lets the macro work from inside any namespace.
#define SKIP_WITHOUT_MDB_READER()                                                              \
    do {                                                                                       \
        if (!::test_support::haveMdbReader())                                                  \
            GTEST_SKIP() << "node or the mdb-reader package is not installed (cd tests/readers && npm ci)"; \
    } while (0)
