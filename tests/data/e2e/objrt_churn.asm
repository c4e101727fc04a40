.instance prototype _elements
; Every step makes 300 pairs of objects that refer to each other and drops
; them all; the collector that runs once per step with the object runtime
; on reclaims them, so the game's memory stays flat however long it runs.
; The instance's create event says how many steps the game runs.
.code short_run
    push.e 0
    conv.i.v
    pop.v.v global.made
    push.i 300
    conv.i.v
    pop.v.v global.steps
.code long_run
    push.e 0
    conv.i.v
    pop.v.v global.made
    push.i 1800
    conv.i.v
    pop.v.v global.steps
.code obj_step
.local i a b
    push.e 0
    conv.i.v
    pop.v.v local.i
again:
    push.v local.i
    push.i 300
    set.i.v lt
    bf done
    call.i @@NewObject@@, 0
    pop.v.v local.a
    call.i @@NewObject@@, 0
    pop.v.v local.b
    push.v local.b
    push.v local.a
    pop.v.v -9.peer
    push.v local.a
    push.v local.b
    pop.v.v -9.peer
    push.v local.i
    push.e 1
    add.i.v
    pop.v.v local.i
    b again
done:
    push.v global.made
    push.e 1
    add.i.v
    pop.v.v global.made
    push.v global.made
    push.v global.steps
    set.v.v ge
    bf more
    push.v global.made
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
more:
