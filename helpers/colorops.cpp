#include "helpers/colorops.h"
