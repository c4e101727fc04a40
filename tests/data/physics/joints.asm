; Joints through the runner. In the first room a ball hangs from a post on an
; 80 px rope: the rope is joint 1, its length reads back in pixels, a missing
; instance and a missing joint are reported, and after two seconds the ball
; rests 80 px below the post (y 130). The second room's first joint is joint 2
; (ids count on across rooms); a gear of a revolute and a distance joint is
; refused with -1, and the world's shapes drawn into a surface read back in
; Box2D's debug colours. Objects: 0 post, 1 ball.
.script bodies
    ; A static box for the post and a dynamic one for the ball.
    call.i physics_fixture_create, 0
    pop.v.v global.f
    push.d 4
    conv.d.v
    push.d 4
    conv.d.v
    push.v global.f
    call.i physics_fixture_set_box_shape, 3
    popz.v
    push.e 0
    conv.i.v
    push.v global.f
    call.i physics_fixture_bind, 2
    popz.v
    push.d 1
    conv.d.v
    push.v global.f
    call.i physics_fixture_set_density, 2
    popz.v
    push.e 1
    conv.i.v
    push.v global.f
    call.i physics_fixture_bind, 2
    popz.v
    push.v global.f
    call.i physics_fixture_delete, 1
    popz.v
.code ctrl_create
    call.i bodies, 0
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.t
    ; physics_joint_rope_create(post, ball, 100, 50, 100, 100, 80, 0)
    push.e 0
    conv.i.v
    push.d 80
    conv.d.v
    push.d 100
    conv.d.v
    push.d 100
    conv.d.v
    push.d 50
    conv.d.v
    push.d 100
    conv.d.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_joint_rope_create, 8
    pop.v.v global.rope
    push.v global.rope
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 22
    conv.i.v
    push.v global.rope
    call.i physics_joint_get_value, 2
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    ; instance 5 does not exist
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 5
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_joint_distance_create, 7
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    push.e 77
    conv.i.v
    call.i physics_joint_get_value, 2
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
.code ctrl_step
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
    push.v global.t
    push.e 60
    set.i.v eq
    bf done
    push.v 1.y
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    call.i room_goto_next, 0
    popz.v
done:
.code ctrl2_create
    call.i bodies, 0
    popz.v
    ; physics_joint_revolute_create(post, ball, 200, 50, 0, 0, 0, 0, 0, 0, 0)
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.e 0
    conv.i.v
    push.d 50
    conv.d.v
    push.d 200
    conv.d.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_joint_revolute_create, 11
    pop.v.v global.rev
    push.v global.rev
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    ; physics_joint_distance_create(post, ball, 200, 50, 250, 50, 0)
    push.e 0
    conv.i.v
    push.d 50
    conv.d.v
    push.d 250
    conv.d.v
    push.d 50
    conv.d.v
    push.d 200
    conv.d.v
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_joint_distance_create, 7
    pop.v.v global.dist
    push.v global.dist
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    ; physics_joint_gear_create(post, ball, rev, dist, 1)
    push.e 1
    conv.i.v
    push.v global.dist
    push.v global.rev
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    call.i physics_joint_gear_create, 5
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    ; The world's shapes drawn into a surface: the static post and the
    ; awake ball in Box2D's colours, 0.5 0.9 0.5 and 0.9 0.7 0.7 of 256.
    push.e 100
    conv.i.v
    push.e 300
    conv.i.v
    call.i surface_create, 2
    pop.v.v global.s
    push.v global.s
    call.i surface_set_target, 1
    popz.v
    push.e 1
    conv.i.v
    call.i physics_world_draw_debug, 1
    popz.v
    call.i surface_reset_target, 0
    popz.v
    push.e 50
    conv.i.v
    push.e 200
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.e 50
    conv.i.v
    push.e 250
    conv.i.v
    push.v global.s
    call.i surface_getpixel, 3
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
