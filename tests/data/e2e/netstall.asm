; At room speed 30, two framed servers on ports the peer chose
; (NET_STALL_PORT for up to 40 clients, NET_QUIET_PORT for 3). On the first:
; the first client that sends 20-byte packets is a flood, counted and
; checked for order for 90 steps from its first packet, then closed, with
; the time those steps took; the client that sends "stall" gets a 256 KB
; packet each step for 100 steps (every byte the send's number) and then a
; 12-byte packet with the counts of whole and refused sends and of any
; other result; "quit" ends the game.
.global pstall pquiet steps floodsock floodstart floodt0 fpackets fexpect fbad stallsock sends whole refused other endsent big b
.instance ntype nid nbuf nsize seq r
.code o_stall_create
    push.s "NET_STALL_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.pstall
    push.s "NET_QUIET_PORT"
    conv.s.v
    call.i environment_get_variable, 1
    call.i real, 1
    pop.v.v global.pquiet
    push.d 40
    conv.d.v
    push.v global.pstall
    push.d 0
    conv.d.v
    call.i network_create_server, 3
    call.i string, 1
    push.s " stall"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.d 3
    conv.d.v
    push.v global.pquiet
    push.d 0
    conv.d.v
    call.i network_create_server, 3
    call.i string, 1
    push.s " quiet"
    conv.s.v
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.e 0
    conv.i.v
    pop.v.v global.steps
    push.e -1
    conv.i.v
    pop.v.v global.floodsock
    push.e -1
    conv.i.v
    pop.v.v global.floodstart
    push.e 0
    conv.i.v
    pop.v.v global.fpackets
    push.e 0
    conv.i.v
    pop.v.v global.fexpect
    push.e 0
    conv.i.v
    pop.v.v global.fbad
    push.e -1
    conv.i.v
    pop.v.v global.stallsock
    push.e 0
    conv.i.v
    pop.v.v global.sends
    push.e 0
    conv.i.v
    pop.v.v global.whole
    push.e 0
    conv.i.v
    pop.v.v global.refused
    push.e 0
    conv.i.v
    pop.v.v global.other
    push.e 0
    conv.i.v
    pop.v.v global.endsent
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.d 262144
    conv.d.v
    call.i buffer_create, 3
    pop.v.v global.big
    push.d 1
    conv.d.v
    push.d 1
    conv.d.v
    push.d 16
    conv.d.v
    call.i buffer_create, 3
    pop.v.v global.b
.code o_stall_step
    push.v global.steps
    push.e 1
    add.i.v
    pop.v.v global.steps
    ; The flood's 90 steps.
    push.v global.floodsock
    push.e 0
    set.i.v ge
    bf stall
    push.v global.steps
    push.v global.floodstart
    sub.v.v
    push.e 90
    set.i.v ge
    bf stall
    push.s "flood "
    conv.s.v
    push.v global.fpackets
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v global.fbad
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    call.i get_timer, 0
    push.v global.floodt0
    sub.v.v
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    push.v global.floodsock
    call.i network_destroy, 1
    popz.v
    push.e -2
    conv.i.v
    pop.v.v global.floodsock
stall:
    push.v global.stallsock
    push.e 0
    set.i.v ge
    bf done
    push.v global.sends
    push.e 100
    set.i.v lt
    bf ending
    push.d 262144
    conv.d.v
    push.v global.sends
    push.d 1
    conv.d.v
    push.d 0
    conv.d.v
    push.v global.big
    call.i buffer_fill, 5
    popz.v
    push.d 262144
    conv.d.v
    push.v global.big
    push.v global.stallsock
    call.i network_send_packet, 3
    pop.v.v self.r
    push.v global.sends
    push.e 1
    add.i.v
    pop.v.v global.sends
    push.v self.r
    push.d 262156
    conv.d.v
    set.v.v eq
    bf notwhole
    push.v global.whole
    push.e 1
    add.i.v
    pop.v.v global.whole
    b done
notwhole:
    push.v self.r
    push.e -1
    set.i.v eq
    bf notrefused
    push.v global.refused
    push.e 1
    add.i.v
    pop.v.v global.refused
    b done
notrefused:
    push.v global.other
    push.e 1
    add.i.v
    pop.v.v global.other
    b done
ending:
    push.v global.endsent
    push.e 0
    set.i.v eq
    bf done
    push.d 0
    conv.d.v
    push.d 0
    conv.d.v
    push.v global.b
    call.i buffer_seek, 3
    popz.v
    push.v global.whole
    push.d 5
    conv.d.v
    push.v global.b
    call.i buffer_write, 3
    popz.v
    push.v global.refused
    push.d 5
    conv.d.v
    push.v global.b
    call.i buffer_write, 3
    popz.v
    push.v global.other
    push.d 5
    conv.d.v
    push.v global.b
    call.i buffer_write, 3
    popz.v
    ; Refused too while the queue is full: tried again each step.
    push.d 12
    conv.d.v
    push.v global.b
    push.v global.stallsock
    call.i network_send_packet, 3
    push.e 24
    set.i.v eq
    bf done
    push.e 1
    conv.i.v
    pop.v.v global.endsent
    push.s "stall "
    conv.s.v
    push.v global.whole
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v global.refused
    call.i string, 1
    add.v.v
    push.s " "
    conv.s.v
    add.v.v
    push.v global.other
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
done:
.code o_stall_async
    push.s "type"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.ntype
    push.v self.ntype
    push.e 3
    set.i.v eq
    bf out
    push.s "id"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nid
    push.s "buffer"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nbuf
    push.s "size"
    conv.s.v
    push.v self.async_load
    call.i ds_map_find_value, 2
    pop.v.v self.nsize
    push.v self.nsize
    push.e 20
    set.i.v eq
    bf notflood
    push.v global.floodsock
    push.e -1
    set.i.v eq
    bf counting
    push.v self.nid
    pop.v.v global.floodsock
    push.v global.steps
    pop.v.v global.floodstart
    call.i get_timer, 0
    pop.v.v global.floodt0
counting:
    push.v self.nid
    push.v global.floodsock
    set.v.v eq
    bf out
    push.d 5
    conv.d.v
    push.v self.nbuf
    call.i buffer_read, 2
    pop.v.v self.seq
    push.v self.seq
    push.v global.fexpect
    set.v.v eq
    bt inorder
    push.v global.fbad
    push.e 1
    add.i.v
    pop.v.v global.fbad
inorder:
    push.v self.seq
    push.e 1
    add.i.v
    pop.v.v global.fexpect
    push.v global.fpackets
    push.e 1
    add.i.v
    pop.v.v global.fpackets
    b out
notflood:
    push.v self.nsize
    push.e 5
    set.i.v eq
    bf notstall
    push.v self.nid
    pop.v.v global.stallsock
    b out
notstall:
    push.v self.nsize
    push.e 4
    set.i.v eq
    bf out
    push.s "steps "
    conv.s.v
    push.v global.steps
    call.i string, 1
    add.v.v
    call.i show_debug_message, 1
    popz.v
    call.i game_end, 0
    popz.v
out:
