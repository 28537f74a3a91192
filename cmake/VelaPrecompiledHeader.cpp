// Owns the libraries' precompiled header (cmake/VelaTargets.cmake).
