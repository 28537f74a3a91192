#pragma once

// The training scenes: one person per scene, drawn from the seed and the
// scene's number alone (body height and girth, clothing, a named pose or
// joint angles sampled inside anatomical ranges blended into a second pose,
// or a hand motion, facing up to 60 degrees, 1.5 to 4 m away, camera height
// and tilt, back wall, sensor seed), every sensor effect on.

#include <cstdint>
#include <string>

namespace vela_learned {

std::string TrainingScene(uint64_t seed, int index, int frames);

}  // namespace vela_learned
