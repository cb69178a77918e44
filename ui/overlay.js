"use strict";
