// getField("a")
var r = /"(/; x = a / b / getField("price.net" + i).value; /* "a" */ s = `price`;