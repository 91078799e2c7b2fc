~VERSION INFORMATION
 VERS.                  2.0 :   CWLS LOG ASCII STANDARD -VERSION 2.0
 WRAP.                  YES :   MULTIPLE LINES PER DEPTH STEP
~WELL INFORMATION
 STRT.M       1500.0000                 : START DEPTH
 STOP.M       1501.5000                 : STOP DEPTH
 STEP.M       0.5000                    : STEP
 NULL.        -999.25                   : NULL VALUE
~CURVE INFORMATION
 DEPT.M                                 : 1  DEPTH
 DT  .US/F                              : 2  SONIC TRANSIT TIME
 DTS .US/F                              : 3  SHEAR TRANSIT TIME
 RHOB.G/CM3                             : 4  BULK DENSITY
 PHIT.M3/M3                             : 5  TOTAL POROSITY
 SW  .%                                 : 6  WATER SATURATION
 GR  .GAPI                              : 7  GAMMA RAY
~A
 1500.000
   71.2000  130.5000    2.4500    0.2150   45.0000
   60.1000
 1500.500
   72.0000  -999.25     2.4400   -999.25   48.0000
   61.3000
 1501.000
   69.5000  125.0000    2.4700    0.1980   52.5000
   58.0000
 1501.500
   80.0000  150.0000  -999.25     0.2500  100.0000
   95.5000
