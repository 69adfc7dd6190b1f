#include "platform/caspeno.h"
