// The builders of the ⎕WI classes this program has, registered with the
// object model's factory by class id.
#pragma once

namespace zema {

// Registers the builder of every ⎕WI class built so far with
// QwiObj::RegisterClass. Call once, before objects are created (GUI thread).
void register_qwi_visual_classes();

}  // namespace zema
