/*
 * Defines the address once; the included header's extern declaration gives this const external
 * linkage.
 */
#include "BrevitorKit/Models/SupportContact.h"

namespace BrevitorKit::SupportContact {

const std::string_view address = BREVITOR_SUPPORT_ADDRESS;

} // namespace BrevitorKit::SupportContact
