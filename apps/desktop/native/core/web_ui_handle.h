// The handle of the running local status server, as the application state keeps it.
#pragma once

#include "components/webui/web_ui.h"
