; Surfaces through the runner: pixels put in by buffer_set_surface and read
; back by surface_getpixel, buffer_get_surface and surface_save, the nine
; nested targets of which the last is refused, a freed surface's id, and the
; texture page behind a sprite's frame.
.code rm_surfaces_code
    push.e 50
    conv.i.v
    push.e 100
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 20000
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.e 20000
    conv.i.v
    push.d 2147483903
    conv.d.v
    push.e 5
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_fill, 5
    popz.v
    push.e 4
    conv.i.v
    push.d 4278255360
    conv.d.v
    push.e 5
    conv.i.v
    push.e 1228
    conv.i.v
    push.v global.b
    call.i buffer_fill, 5
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.s
    push.v global.b
    call.i buffer_set_surface, 5
    popz.v
    push.e 5
    conv.i.v
    push.e 5
    conv.i.v
    push.v global.s
    call.i surface_getpixel_ext, 3
    call.i show_debug_message, 1
    popz.v
    push.e 3
    conv.i.v
    push.e 7
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.s "shot.png"
    conv.s.v
    push.v global.s
    call.i surface_save, 2
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.e 20000
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.c
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.s
    push.v global.c
    call.i buffer_get_surface, 5
    popz.v
    push.e 20000
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_md5, 3
    pop.v.v global.m1
    push.e 20000
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.c
    call.i buffer_md5, 3
    pop.v.v global.m2
    push.v global.m1
    push.v global.m2
    set.v.v eq
    conv.b.v
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_set_target, 1
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    call.i surface_reset_target, 0
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_get_texture, 1
    call.i texture_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.v global.s
    call.i surface_free, 1
    popz.v
    push.v global.s
    call.i surface_exists, 1
    call.i show_debug_message, 1
    popz.v
    push.e 8
    conv.i.v
    push.e 8
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.t
    push.v global.t
    push.v global.s
    set.v.v eq
    conv.b.v
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i sprite_get_uvs, 2
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i sprite_get_texture, 2
    call.i texture_exists, 1
    call.i show_debug_message, 1
    popz.v
