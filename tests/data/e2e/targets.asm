; Render targets through the runner: two surfaces drawn in turn again and
; again each keep their own pixels (read back with surface_getpixel), a
; surface made after another was freed is drawn into and drawn from, and a
; surface drawn into the other lands there. The colours are BGR numbers:
; red 255, lime 65280, blue 16711680, yellow 65535, white 16777215.
.code rm_targets_code
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.a
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.b
    push.d 16711680
    conv.d.v
    call.i draw_set_colour, 1
    popz.v
    push.v global.a
    call.i surface_set_target, 1
    popz.v
    push.e 255
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.b
    call.i surface_set_target, 1
    popz.v
    push.d 65280
    conv.d.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 2
    conv.i.v
    push.e 2
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.a
    call.i surface_set_target, 1
    popz.v
    push.e 255
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.b
    call.i surface_set_target, 1
    popz.v
    push.d 65280
    conv.d.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 4
    conv.i.v
    push.e 2
    conv.i.v
    push.e 3
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.a
    call.i surface_set_target, 1
    popz.v
    push.e 255
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.b
    call.i surface_set_target, 1
    popz.v
    push.d 65280
    conv.d.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 5
    conv.i.v
    push.e 2
    conv.i.v
    push.e 4
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.a
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.v global.a
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 2
    conv.i.v
    push.v global.a
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 5
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 1
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 6
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.v global.a
    call.i surface_free, 1
    popz.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.c
    push.v global.c
    call.i surface_set_target, 1
    popz.v
    push.d 65535
    conv.d.v
    call.i draw_clear, 1
    popz.v
    push.d 16777215
    conv.d.v
    call.i draw_set_colour, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    call.i draw_rectangle, 5
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.v global.b
    call.i surface_set_target, 1
    popz.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.c
    call.i draw_surface, 3
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.c
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.c
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 4
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 7
    conv.i.v
    push.e 7
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 3
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 2
    conv.i.v
    push.e 4
    conv.i.v
    push.v global.b
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
