// Object and Object.prototype.
({a: 1, b: "x"})
Object.keys({b: 1, a: 2})
typeof Object
var o = {a: 1}; o.hasOwnProperty("a")
var o = {a: 1}; o.hasOwnProperty("b")
Object.getPrototypeOf(Object.create(null))
Object.create(5)
[1, , 3]
[]
(function (x, y) { return x - y; })(7, 2)
(function (x) { return x ? "yes" : "no"; })(0)
null.x
