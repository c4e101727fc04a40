; The world's queries as a game calls them, from the create event of an
; instance at (0, 0) whose box is 8 x 8: the planners' answers, the box
; distances, a path through a serpentine grid and a long path built a point
; at a time.
.code o_mover_create
; The planners: a free way, a way into a wall, steps.
    call.i path_add, 0
    pop.v.v global.p
    push.e 0
    conv.i.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 200
    conv.i.v
    push.v global.p
    call.i mp_potential_path, 6
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 200
    conv.i.v
    push.v global.p
    call.i mp_potential_path_object, 6
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 200
    conv.i.v
    push.v global.p
    call.i mp_linear_path_object, 5
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 300
    conv.i.v
    push.v global.p
    call.i mp_linear_path_object, 5
    call.i show_debug_message, 1
    popz.v
; Box gaps of (93, 93) and (43, 393).
    push.e 10
    conv.i.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    call.i distance_to_object, 1
    call.i string_format, 3
    call.i show_debug_message, 1
    popz.v
    push.e 10
    conv.i.v
    push.e 0
    conv.i.v
    push.e 2
    conv.i.v
    call.i distance_to_object, 1
    call.i string_format, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i mp_linear_step_object, 4
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i mp_potential_step_object, 4
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    call.i mp_linear_step_object, 4
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    call.i mp_potential_step_object, 4
    call.i show_debug_message, 1
    popz.v
    push.v self.x
    call.i show_debug_message, 1
    popz.v
; A 200 x 200 grid of 16-pixel cells with a wall on every fourth column,
; open at the bottom and at the top by turns.
    push.e 16
    conv.i.v
    push.e 16
    conv.i.v
    push.e 200
    conv.i.v
    push.e 200
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i mp_grid_create, 6
    pop.v.v global.g
    push.e 0
    conv.i.v
    pop.v.v global.n
walls:
    push.v global.n
    push.e 50
    set.i.v lt
    bf walls_done
    ; x = (4n + 3) * 16; even n: rows 0 to 198, odd n: rows 1 to 199
    push.v global.n
    push.e 64
    mul.i.v
    push.e 48
    add.i.v
    pop.v.v global.x1
    push.v global.x1
    push.e 15
    add.i.v
    pop.v.v global.x2
    push.e 0
    conv.i.v
    pop.v.v global.y1
    push.e 3183
    conv.i.v
    pop.v.v global.y2
    push.v global.n
    push.e 2
    mod.i.v
    push.e 0
    set.i.v eq
    bt even
    push.e 16
    conv.i.v
    pop.v.v global.y1
    push.e 3199
    conv.i.v
    pop.v.v global.y2
even:
    push.v global.y2
    push.v global.x2
    push.v global.y1
    push.v global.x1
    push.v global.g
    call.i mp_grid_add_rectangle, 5
    popz.v
    push.v global.n
    push.e 1
    add.i.v
    pop.v.v global.n
    b walls
walls_done:
    call.i path_add, 0
    pop.v.v global.q
    push.e 0
    conv.i.v
    push.e 8
    conv.i.v
    push.e 3176
    conv.i.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    push.v global.q
    push.v global.g
    call.i mp_grid_path, 7
    call.i show_debug_message, 1
    popz.v
    push.v global.q
    call.i path_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.q
    call.i path_get_length, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1000
    conv.i.v
    push.v global.q
    call.i path_get_point_x, 2
    call.i show_debug_message, 1
    popz.v
    push.e 1000
    conv.i.v
    push.v global.q
    call.i path_get_point_y, 2
    call.i show_debug_message, 1
    popz.v
; 3,000 points added one by one to a new (closed, straight) path: rows of
; 600 points a pixel apart, 8 pixels between rows.
    call.i path_add, 0
    pop.v.v global.r
    push.e 0
    conv.i.v
    pop.v.v global.y
rows:
    push.v global.y
    push.e 40
    set.i.v lt
    bf rows_done
    push.e 0
    conv.i.v
    pop.v.v global.c
columns:
    push.v global.c
    push.e 600
    set.i.v lt
    bf columns_done
    push.e 100
    conv.i.v
    push.v global.y
    push.v global.c
    push.v global.r
    call.i path_add_point, 4
    popz.v
    push.v global.c
    push.e 1
    add.i.v
    pop.v.v global.c
    b columns
columns_done:
    push.v global.y
    push.e 8
    add.i.v
    pop.v.v global.y
    b rows
rows_done:
    push.v global.r
    call.i path_get_number, 1
    call.i show_debug_message, 1
    popz.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.r
    call.i path_get_length, 1
    call.i string_format, 3
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.v global.r
    call.i path_set_closed, 2
    popz.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.r
    call.i path_get_length, 1
    call.i string_format, 3
    call.i show_debug_message, 1
    popz.v
    push.e 4
    conv.i.v
    push.e 0
    conv.i.v
    push.d 0.5
    conv.d.v
    push.v global.r
    call.i path_get_x, 2
    call.i string_format, 3
    call.i show_debug_message, 1
    popz.v
.code rm_first_code
    push.s "room code"
    conv.s.v
    call.i show_debug_message, 1
    popz.v
