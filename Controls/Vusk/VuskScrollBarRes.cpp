#include "Controls/Vusk/VuskScrollBarRes.h"
