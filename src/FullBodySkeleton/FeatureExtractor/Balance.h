#pragma once

// The user's balance, handed to every feature extractor; the body
// segmentation only keeps a pointer to it. Its state joins with the
// pipeline's use of it.
class Balance {};
