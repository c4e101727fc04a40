// The Error constructors and their prototypes.
new Error("m")
new Error("m").message
new Error("m").name
new Error().message
new Error().name
Error("n").message
Error("n").name
Error().message
typeof new Error("x")
typeof Error
new TypeError("t").name
new TypeError("t").message
new RangeError("r").name
new ReferenceError("f").name
new SyntaxError("s").name
new EvalError("e").name
new URIError("u").name
TypeError("t").name
RangeError().message
new Error("m").toString()
new Error().toString()
new TypeError("bad").toString()
new RangeError().toString()
Error("x").toString()
new TypeError("t") instanceof TypeError
new TypeError("t") instanceof Error
new TypeError("t") instanceof RangeError
new Error("t") instanceof TypeError
new RangeError("r") instanceof Error
new Error("e") instanceof Object
Error.prototype.name
Error.prototype.message
TypeError.prototype.name
TypeError.prototype.message
RangeError.prototype.name
URIError.prototype.name
EvalError.prototype.name
Object.prototype.toString.call(new Error("x"))
Object.prototype.toString.call(new TypeError("x"))
Object.prototype.toString.call(Error.prototype)
Object.getPrototypeOf(TypeError.prototype) === Error.prototype
Object.getPrototypeOf(Error.prototype) === Object.prototype
Object.getPrototypeOf(new RangeError("x")) === RangeError.prototype
new Error("m").hasOwnProperty("message")
Error.prototype.hasOwnProperty("name")
Error.prototype.hasOwnProperty("toString")
Error.prototype.toString.call(5)
Error.prototype.toString.call(new RangeError("q"))
Error.prototype.constructor === Error
TypeError.prototype.constructor === TypeError
null.x
undefined.x
var u = undefined; u.x
null()
5()
"s"()
new 5
new (function (a) { return a; })(1) instanceof Object
({}).x.y
Object.keys(null)
Object.defineProperty(1, "x", {})
Object.create(true)
Function.prototype.call.call(5)
Function.prototype.apply.call({})
(function () { return 1; }).apply(null, 5)
