; One instruction of every form, for the listing round trip.
.instance x hp
.global score
.script main
.local i
start:
    push.d 3.5
    push.f -0.25
    push.i -7
    push.l -12345678901
    push.b true
    push.b false
    push.v self.x
    push.v stack.hp[]
    push.v 3.x inst
    push.s "hello"
    push.e -3
    pushv.v -10
    push.l.v local.i
    push.g.v global.score
    push.b.v #12
    push.i.e 65535
    pop.v.i self.hp
    pop.i.v global.score noconfig
    popv.v.v -10
    pop.e.v 4 -1
    dup.v 0
    dup.i swap 1 2
    conv.i.v
    mul.d.d
    div.v.i
    rem.l.l
    mod.i.d
    add.s.s
    sub.v.v
    and.b.b
    or.i.i
    xor.l.i
    neg.d.d
    not.b.b
    shl.i.i
    shr.i.i unsigned
    set.d.v lt
    b start
    bt end
    bf +0
    call.i #5, 3
    call.i main, 0
    call.v 2
    pushenv end
    popenv start
    ret.v
    exit.i
    popz.s
    break
    break -1
end:
