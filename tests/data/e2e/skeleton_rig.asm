; The rig skeleton drawn by its instance into a surface over grey: the
; clipped square, the additive glow, the tinted shade; then the arm's
; world angle and place as its IK constraint leaves them at the instance,
; and the point on the arm.
.code o_rig_create
    push.e 48
    conv.i.v
    push.e 64
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.d 4210752
    conv.d.v
    call.i draw_clear, 1
    popz.v
    push.e 24
    conv.i.v
    push.e 32
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    call.i draw_sprite, 4
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 36
    conv.i.v
    push.e 20
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 16
    conv.i.v
    push.e 40
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 8
    conv.i.v
    push.e 58
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 40
    conv.i.v
    push.e 6
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    push.e 20
    conv.i.v
    push.e 30
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i show_debug_message, 1
    popz.v
    ; a collision test poses the instance's own skeleton at the instance
    push.e 0
    conv.i.v
    push.e 100
    conv.i.v
    push.e 100
    conv.i.v
    call.i position_meeting, 3
    popz.v
    call.i ds_map_create, 0
    pop.v.v global.m
    push.v global.m
    push.s "arm"
    conv.s.v
    call.i skeleton_bone_state_get, 2
    call.i show_debug_message, 1
    popz.v
    push.s "worldAngle"
    conv.s.v
    push.v global.m
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "worldX"
    conv.s.v
    push.v global.m
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "worldY"
    conv.s.v
    push.v global.m
    call.i ds_map_find_value, 2
    call.i show_debug_message, 1
    popz.v
    push.s "tip"
    conv.s.v
    call.i skeleton_attachment_get, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
