// The builders of the ⎕WI classes this program has, registered with the
// object model's factory by class id.
#pragma once

#include <span>

namespace zema {

// Registers the builder of every ⎕WI class built so far with
// QwiObj::RegisterClass. Call once, before objects are created (GUI thread).
void register_qwi_visual_classes();

// The class ids register_qwi_visual_classes registers, in registration
// order (read only; a window kind's id stands for the class as created).
std::span<const int> qwi_built_classes();

}  // namespace zema
