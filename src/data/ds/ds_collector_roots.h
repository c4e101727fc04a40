// Values held in data structures keep script objects alive: the collector
// sees every structure of every pool as a root.
#pragma once

void DS_RegisterCollectorRoots();
