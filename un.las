~VERSION INFORMATION
 VERS.                  2.0 :   CWLS LOG ASCII STANDARD -VERSION 2.0
 WRAP.                  NO :   MULTIPLE LINES PER DEPTH STEP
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
1500.0 71.2 130.5 2.45 0.215 45.0 60.1
1500.5 71.2 130.5 2.45 0.215 45.0 60.1

# comment
1501.0 71.2 130.5 2.45 0.215 45.0 60.1
1501.5 71.2 130.5 2.45 0.215 45.0 60.1
