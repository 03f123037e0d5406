// An empty unit: the targets built from it host the precompiled headers that
// the modules and the tests reuse (see cmake/Tolvin.cmake).
