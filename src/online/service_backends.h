// The achievement cache and the in-app purchase store behind the runner's
// platform-service builtins.
#pragma once

// Fills the family's online hooks (Service_SetOnlineHooks); before
// Service_Install, which hands the store's event pump on.
void ServiceBackends_Install();
