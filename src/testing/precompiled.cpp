// Builds the precompiled header every test reuses (see tolvin_test() in
// cmake/Tolvin.cmake); the program itself is gtest_main with no tests.
