/* The SDK's one implementation in the program, shared by the compiled-in
 * modules (each passes its own state record). */
#define TOBRA_SDK_IMPLEMENTATION
#include "plugins/sdk/tobra_sdk.h"
