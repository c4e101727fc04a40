// The ds_* builtins: stacks, queues, lists, maps, priority queues and grids
// as scripts see them, over the data-structure classes and their pools.
#pragma once

// Registers the 128 names of the family in their fixed order.
void DS_RegisterFunctions();

// Switches ds_grid_set and ds_grid_get between the routines that check the
// id and the cell position (checks wanted) and the ones that skip the
// reports for speed; the unchecked ones still never touch memory outside a
// live grid.
void DS_SetReleaseMode(bool checksWanted);
