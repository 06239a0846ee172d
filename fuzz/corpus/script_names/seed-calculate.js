AFSimple_Calculate("SUM", new Array ("price", "a"));
AFSimple_Calculate("SUM", "a, price");