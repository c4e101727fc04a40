; A game keeps its state in data structures: a list of items, a map of
; settings that owns the list, a board grid, a queue of events and a priority
; queue of tasks. Every answer worth seeing goes to show_debug_message;
; ds_game.out holds the expected lines.
.global items settings board events tasks copy copied

.code main
; items = ds_list_create(); ds_list_add(items, "sword", 3, "shield")
    call.i ds_list_create, 0
    pop.v.v global.items
    push.s "shield"
    conv.s.v
    push.e 3
    conv.i.v
    push.s "sword"
    conv.s.v
    push.v global.items
    call.i ds_list_add, 4
    popz.v
; ds_list_size(items)
    push.v global.items
    call.i ds_list_size, 1
    call.i show_debug_message, 1
    popz.v
; ds_list_set(items, 5, "bow"): the gap fills with zeros
    push.s "bow"
    conv.s.v
    push.e 5
    conv.i.v
    push.v global.items
    call.i ds_list_set, 3
    popz.v
    push.e 4
    conv.i.v
    push.v global.items
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.v global.items
    call.i ds_list_size, 1
    call.i show_debug_message, 1
    popz.v
; ds_list_find_index(items, "shield")
    push.s "shield"
    conv.s.v
    push.v global.items
    call.i ds_list_find_index, 2
    call.i show_debug_message, 1
    popz.v

; settings = ds_map_create(); ds_map_add(settings, "volume", 0.75)
    call.i ds_map_create, 0
    pop.v.v global.settings
    push.d 0.75
    conv.d.v
    push.s "volume"
    conv.s.v
    push.v global.settings
    call.i ds_map_add, 3
    popz.v
; ds_map_add_list(settings, "items", items)
    push.v global.items
    push.s "items"
    conv.s.v
    push.v global.settings
    call.i ds_map_add_list, 3
    popz.v
; json_encode(settings)
    push.v global.settings
    call.i json_encode, 1
    call.i show_debug_message, 1
    popz.v
; ds_map_find_value(settings, "volume")
    push.s "volume"
    conv.s.v
    push.v global.settings
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
; ds_map_add(settings, "volume", 1): the key is taken
    push.e 1
    conv.i.v
    push.s "volume"
    conv.s.v
    push.v global.settings
    call.i ds_map_add, 3
    call.i show_debug_message, 1
    popz.v
; ds_map_find_value(settings, "missing")
    push.s "missing"
    conv.s.v
    push.v global.settings
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v

; board = ds_grid_create(4, 3), all ones, plus 2 on the disk around (1, 1)
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    call.i ds_grid_create, 2
    pop.v.v global.board
    push.e 1
    conv.i.v
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.board
    call.i ds_grid_set_region, 6
    popz.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.v global.board
    call.i ds_grid_add_disk, 5
    popz.v
; ds_grid_get_sum and ds_grid_get_max over the whole board
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.board
    call.i ds_grid_get_sum, 5
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.board
    call.i ds_grid_get_max, 5
    call.i show_debug_message, 1
    popz.v
; the first 3 of the column scan: ds_grid_value_x and ds_grid_value_y
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.board
    call.i ds_grid_value_x, 6
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.board
    call.i ds_grid_value_y, 6
    call.i show_debug_message, 1
    popz.v
; ds_grid_get(board, 4, 0) lies outside
    push.e 0
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.board
    call.i ds_grid_get, 3
    call.i show_debug_message, 1
    popz.v

; events: enqueue "start" and "click", dequeue one, look at the head
    call.i ds_queue_create, 0
    pop.v.v global.events
    push.s "click"
    conv.s.v
    push.s "start"
    conv.s.v
    push.v global.events
    call.i ds_queue_enqueue, 3
    popz.v
    push.v global.events
    call.i ds_queue_dequeue, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.events
    call.i ds_queue_head, 1
    call.i show_debug_message, 1
    popz.v

; tasks: "eat" 2, "sleep" 1, "play" 1; the lowest first, ties by position
    call.i ds_priority_create, 0
    pop.v.v global.tasks
    push.e 2
    conv.i.v
    push.s "eat"
    conv.s.v
    push.v global.tasks
    call.i ds_priority_add, 3
    popz.v
    push.e 1
    conv.i.v
    push.s "sleep"
    conv.s.v
    push.v global.tasks
    call.i ds_priority_add, 3
    popz.v
    push.e 1
    conv.i.v
    push.s "play"
    conv.s.v
    push.v global.tasks
    call.i ds_priority_add, 3
    popz.v
    push.v global.tasks
    call.i ds_priority_delete_min, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.tasks
    call.i ds_priority_find_min, 1
    call.i show_debug_message, 1
    popz.v

; copy = json_decode(json_encode(settings)); its list holds "sword" first
    push.v global.settings
    call.i json_encode, 1
    call.i json_decode, 1
    pop.v.v global.copy
    push.s "items"
    conv.s.v
    push.v global.copy
    call.i ds_map_find_value, 2
    pop.v.v global.copied
    push.e 0
    conv.i.v
    push.v global.copied
    call.i ds_list_find_value, 2
    call.i show_debug_message, 1
    popz.v
; destroying settings destroys the list it owns, not the copy's
    push.v global.settings
    call.i ds_map_destroy, 1
    popz.v
    push.e 2
    conv.i.v
    push.v global.items
    call.i ds_exists, 2
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.v global.copied
    call.i ds_exists, 2
    call.i show_debug_message, 1
    popz.v
