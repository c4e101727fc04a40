; Many instances made, destroyed during a walk and made again: o_ctl makes
; 200 movers at x 0 to 199; in frame 1 every mover whose x is a multiple of 3
; destroys itself in its step event; in frame 2's begin step o_ctl makes 70
; more at x 1000 to 1069 and shows instance_count; in frame 2's step every
; mover shows its x and id in the walk's order; the game ends in frame 2's
; end step.
.code o_ctl_create
    push.e 0
    conv.i.v
    pop.v.v global.frame
    push.e 0
    conv.i.v
    pop.v.v local.i
first_more:
    push.v local.i
    push.i 200
    set.i.v lt
    bf first_made
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.v local.i
    call.i instance_create, 3
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b first_more
first_made:
.code o_ctl_begin
    push.v global.frame
    push.e 1
    add.i.v
    pop.v.v global.frame
    push.v global.frame
    push.e 2
    set.i.v eq
    bf begin_done
    push.e 0
    conv.i.v
    pop.v.v local.i
second_more:
    push.v local.i
    push.i 70
    set.i.v lt
    bf second_made
    push.e 1
    conv.i.v
    push.e 0
    conv.i.v
    push.v local.i
    push.i 1000
    add.i.v
    call.i instance_create, 3
    popz.v
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b second_more
second_made:
    push.s "count "
    conv.s.v
    push.v self.instance_count
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
begin_done:
.code o_ctl_end
    push.v global.frame
    push.e 2
    set.i.v eq
    bf end_done
    call.i game_end, 0
    popz.v
end_done:
.code o_m_step
    push.v global.frame
    push.e 1
    set.i.v eq
    bf not_first
    push.v self.x
    push.e 3
    mod.i.v
    push.e 0
    set.i.v eq
    bf not_first
    call.i instance_destroy, 0
    popz.v
not_first:
    push.v global.frame
    push.e 2
    set.i.v eq
    bf not_second
    push.s "m "
    conv.s.v
    push.v self.x
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v self.id
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
not_second:
