; A ball falls under the room's gravity (9.8 in the room, 9 in its world) onto
; a static floor: after one step of h = 1/30 s with linear damping 0.1 its
; speed is 9h / (1 + 0.1h) = 0.299 m/s, 2.99 px/s at 0.1 m a pixel (3.26
; under 9.8);
; it meets the floor once with one contact point and comes to rest on it,
; its centre 4 px above the floor's top.
.code ball_hits_floor
    push.s "hits"
    conv.s.v
    call.i variable_global_exists, 1
    conv.v.b
    bt seen
    push.e 1
    conv.i.v
    pop.v.v global.hits
    push.s "hit "
    conv.s.v
    push.v self.phy_collision_points
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
seen:
.code ctrl_create
    push.e 0
    conv.i.v
    pop.v.v global.t
.code ctrl_step
    push.v global.t
    push.e 1
    set.i.v eq
    bf late
    push.v 0.phy_linear_velocity_y
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    b next
late:
    push.v global.t
    push.e 90
    set.i.v eq
    bf next
    push.v 0.x
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.v 0.y
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    push.v 0.image_angle
    call.i round, 1
    call.i string, 1
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
next:
    push.v global.t
    push.e 1
    add.i.v
    pop.v.v global.t
