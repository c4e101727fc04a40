; Physics particles through the runner: creation, a rigid group, data
; read back from a buffer, a missing buffer reported, a second of falling
; and particles drawn as sprite quads into a surface read back by pixel.
; Objects: 0 ctrl. Room: 60 steps a second, 0.1 m a pixel, gravity 10.
.code ctrl_create
    push.e 5
    conv.i.v
    push.e 1
    conv.i.v
    push.d 16777215.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    push.e 100
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_particle_create, 8
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.d 1.5
    conv.d.v
    push.e 255
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 20
    conv.i.v
    push.e 20
    conv.i.v
    push.e 4
    conv.i.v
    call.i physics_particle_create, 8
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.d 16777215.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 50
    conv.i.v
    push.e 100
    conv.i.v
    push.e 2
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_particle_group_begin, 12
    popz.v
    push.e 10
    conv.i.v
    push.e 10
    conv.i.v
    call.i physics_particle_group_box, 2
    popz.v
    call.i physics_particle_group_end, 0
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    call.i physics_particle_count, 0
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 1
    conv.i.v
    push.e 64
    conv.i.v
    call.i buffer_create, 3
    pop.v.v global.b
    push.e 8
    conv.i.v
    push.v global.b
    push.e 1
    conv.i.v
    call.i physics_particle_get_data_particle, 3
    popz.v
    push.v global.b
    call.i buffer_tell, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 5
    conv.i.v
    push.v global.b
    call.i buffer_read, 2
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 1
    conv.i.v
    push.e 4000
    conv.i.v
    call.i physics_particle_get_data, 2
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
.code ctrl_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    push.e 60
    set.i.v eq
    bf done
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_seek, 3
    popz.v
    push.e 2
    conv.i.v
    push.v global.b
    push.e 0
    conv.i.v
    call.i physics_particle_get_data_particle, 3
    popz.v
    push.e 8
    conv.i.v
    push.v global.b
    call.i buffer_read, 2
    popz.v
    push.e 8
    conv.i.v
    push.v global.b
    call.i buffer_read, 2
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    call.i physics_particle_group_get_y, 1
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.v global.b
    call.i buffer_seek, 3
    popz.v
    push.e 2
    conv.i.v
    push.v global.b
    push.e 1
    conv.i.v
    call.i physics_particle_get_data_particle, 3
    popz.v
    push.e 8
    conv.i.v
    push.v global.b
    call.i buffer_read, 2
    popz.v
    push.e 8
    conv.i.v
    push.v global.b
    call.i buffer_read, 2
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 1
    conv.i.v
    push.d 16777215.0
    conv.d.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 20
    conv.i.v
    push.e 60
    conv.i.v
    push.e 32
    conv.i.v
    call.i physics_particle_create, 8
    popz.v
    push.e 100
    conv.i.v
    push.e 100
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 0
    conv.i.v
    call.i draw_clear, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 4
    conv.i.v
    call.i physics_particle_draw, 4
    popz.v
    push.e 2
    conv.i.v
    push.d 16777215.0
    conv.d.v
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
    push.e 0
    conv.i.v
    push.e 32
    conv.i.v
    call.i physics_particle_draw_ext, 9
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 24
    conv.i.v
    push.e 24
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 24
    conv.i.v
    push.e 64
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
done:
